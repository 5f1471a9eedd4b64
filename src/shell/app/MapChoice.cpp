#include "shell/app/MapChoice.h"

#include "core/fingering/ShippedMaps.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace
{
    /** A name as it may be echoed: control characters become '?'. */
    std::string printable (std::string text)
    {
        for (auto& c : text)
            if ((unsigned char) c < 0x20 || c == 0x7f)
                c = '?';

        return text;
    }
}

bool MapChoice::readBytes (const std::string& path, std::string& bytes, std::string& reason)
{
    std::error_code failure;
    const auto status = std::filesystem::status (path, failure);

    if (failure)
    {
        reason = "cannot be read (" + failure.message() + ")";
        return false;
    }

    if (! std::filesystem::is_regular_file (status))
    {
        reason = "cannot be read (not a regular file)";
        return false;
    }

    std::ifstream in (path, std::ios::binary);

    if (! in)
    {
        reason = std::string ("cannot be read (") + std::strerror (errno) + ")";
        return false;
    }

    // One byte more than a map may hold, so that the parser sees a file too large as such.
    bytes.assign (quill::fingering::maxMapFileBytes + 1, '\0');
    in.read (bytes.data(), (std::streamsize) bytes.size());

    if (in.bad())
    {
        reason = "cannot be read (a read error)";
        return false;
    }

    bytes.resize ((std::size_t) in.gcount());
    return true;
}

MapChoice MapChoice::fromFile (const std::string& path)
{
    std::string bytes, reason;
    const auto shownName = printable (path);

    if (! readBytes (path, bytes, reason))
        return { nullptr, quill::fingering::MapError { shownName, 0, reason }.message() };

    auto reading = quill::fingering::parseFingeringMap (bytes, shownName);

    if (! reading.ok())
        return { nullptr, reading.error.message() };

    return { std::move (reading.map), {} };
}

MapChoice MapChoice::named (const std::string& nameOrFile)
{
    if (auto shipped = quill::fingering::shippedMap (nameOrFile))
        return { std::move (shipped), {} };

    // A bare word that names no file is taken as a shipped map's name mistyped.
    std::error_code failure;
    const bool bareWord = nameOrFile.find ('/') == std::string::npos && nameOrFile.find ('.') == std::string::npos;

    if (bareWord && ! std::filesystem::exists (nameOrFile, failure))
    {
        std::string names;

        for (const auto& id : quill::fingering::shippedMapIds())
            names += (names.empty() ? "" : ", ") + id;

        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + a temporary.
        std::string error (1, '\'');
        error += printable (nameOrFile);
        error += "' is no shipped map (" + names + ") and no map file";
        return { nullptr, error };
    }

    return fromFile (nameOrFile);
}
