#pragma once

#include "core/fingering/MapFile.h"

#include <string>

/** The fingering map a player names: a shipped map by its name, or a map file by its path. A
    file is only read (at most the largest map's size and one byte more, so a huge file or a
    device that never ends is refused without being read whole), and only when it is a regular
    file; what it holds is parsed by the core. */
struct MapChoice
{
    quill::fingering::MapHandle map; ///< nullptr when refused
    std::string error;               ///< one line: the file, the line and the reason

    /** A shipped map when one has that name, otherwise the file at that path. */
    static MapChoice named (const std::string& nameOrFile);

    /** The map file at that path. */
    static MapChoice fromFile (const std::string& path);

    /** Reads a file's bytes for the parser: false, with the reason, when it cannot be read. */
    static bool readBytes (const std::string& path, std::string& bytes, std::string& reason);
};
