#include "core/fingering/ShippedMaps.h"

#include "core/fingering/MapFile.h"

#include <map>
#include <mutex>

namespace quill::fingering
{

MapHandle shippedMap (std::string_view id)
{
    // Each is parsed once and shared: a map is never changed once made.
    static std::mutex guard;
    static std::map<std::string, MapHandle, std::less<>> parsed;
    const std::lock_guard lock (guard);

    if (auto known = parsed.find (id); known != parsed.end())
        return known->second;

    for (const auto& shipped : shippedMapTexts())
    {
        if (shipped.id == id)
        {
            auto map = parseFingeringMap (shipped.text, std::string (id) + ".toml").map;
            parsed.emplace (std::string (id), map);
            return map;
        }
    }

    return nullptr;
}

std::vector<std::string> shippedMapIds()
{
    std::vector<std::string> ids;

    for (const auto& shipped : shippedMapTexts())
        ids.emplace_back (shipped.id);

    return ids;
}

MapHandle defaultMap()
{
    // The shipped default file, checked by the tests to parse and to say what builtInMap says;
    // should a build ever embed a broken one, the code's own map plays rather than none.
    static const MapHandle map = [] {
        auto parsed = shippedMap (shippedMapTexts().front().id);
        return parsed != nullptr ? parsed : std::make_shared<const FingeringMap> (builtInMap());
    }();

    return map;
}

} // namespace quill::fingering
