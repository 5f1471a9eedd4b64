#pragma once

#include "core/platform/DeviceCatalogue.h"

#include <map>

namespace quill
{

/** Two device catalogues shown as one: the first one's devices, then the second one's. A device
    is opened by the catalogue that lists it; when both list the same identifier, the first wins.
    Both catalogues must outlive this one. */
class CombinedDeviceCatalogue final : public DeviceCatalogue
{
public:
    CombinedDeviceCatalogue (DeviceCatalogue& first, DeviceCatalogue& second);

    std::vector<MidiDeviceInfo> listOutputs() override;
    std::vector<MidiDeviceInfo> listInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const std::string& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const std::string& identifier) override;

private:
    /** The catalogue that lists the identifier now, or failing that the one that listed it
        last; nullptr when neither ever did. */
    DeviceCatalogue* ownerOf (const std::string& identifier, bool output);

    DeviceCatalogue& first;
    DeviceCatalogue& second;
    std::map<std::string, DeviceCatalogue*> lastOutputOwners, lastInputOwners;
};

} // namespace quill
