#include "core/midi/CombinedDeviceCatalogue.h"

#include <algorithm>

namespace quill
{

namespace
{
    std::vector<MidiDeviceInfo> listOf (DeviceCatalogue& catalogue, bool output)
    {
        return output ? catalogue.listOutputs() : catalogue.listInputs();
    }

    bool lists (const std::vector<MidiDeviceInfo>& devices, const std::string& identifier)
    {
        return std::any_of (devices.begin(), devices.end(),
                            [&] (const MidiDeviceInfo& d) { return d.identifier == identifier; });
    }
}

CombinedDeviceCatalogue::CombinedDeviceCatalogue (DeviceCatalogue& firstCatalogue, DeviceCatalogue& secondCatalogue)
    : first (firstCatalogue), second (secondCatalogue)
{
}

std::vector<MidiDeviceInfo> CombinedDeviceCatalogue::listOutputs()
{
    auto devices = first.listOutputs();
    const auto firstCount = devices.size();
    auto more = second.listOutputs();
    devices.insert (devices.end(), more.begin(), more.end());

    // Remembered for a later open by identifier: the owner of a duplicate is the first catalogue.
    for (auto i = devices.size(); i-- > 0;)
        lastOutputOwners[devices[i].identifier] = i < firstCount ? &first : &second;

    return devices;
}

std::vector<MidiDeviceInfo> CombinedDeviceCatalogue::listInputs()
{
    auto devices = first.listInputs();
    const auto firstCount = devices.size();
    auto more = second.listInputs();
    devices.insert (devices.end(), more.begin(), more.end());

    for (auto i = devices.size(); i-- > 0;)
        lastInputOwners[devices[i].identifier] = i < firstCount ? &first : &second;

    return devices;
}

DeviceCatalogue* CombinedDeviceCatalogue::ownerOf (const std::string& identifier, bool output)
{
    // Lists are read afresh: a device may have come or gone since the caller's list was read.
    if (lists (listOf (first, output), identifier))
        return &first;

    if (lists (listOf (second, output), identifier))
        return &second;

    const auto& remembered = output ? lastOutputOwners : lastInputOwners;
    const auto found = remembered.find (identifier);
    return found != remembered.end() ? found->second : nullptr;
}

std::unique_ptr<MidiOutputPort> CombinedDeviceCatalogue::openOutput (const std::string& identifier)
{
    auto* owner = ownerOf (identifier, true);
    return owner != nullptr ? owner->openOutput (identifier) : nullptr;
}

std::unique_ptr<MidiInputPort> CombinedDeviceCatalogue::openInput (const std::string& identifier)
{
    auto* owner = ownerOf (identifier, false);
    return owner != nullptr ? owner->openInput (identifier) : nullptr;
}

} // namespace quill
