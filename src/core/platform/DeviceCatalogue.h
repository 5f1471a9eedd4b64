#pragma once

#include "core/platform/MidiPort.h"

#include <memory>
#include <string>
#include <vector>

namespace quill
{

struct MidiDeviceInfo
{
    std::string name;
    std::string identifier;
};

/** The host's MIDI devices. Lists are read afresh on every call. Opening returns a device,
    nothing (nullptr), or throws std::exception. */
class DeviceCatalogue
{
public:
    virtual ~DeviceCatalogue() = default;
    virtual std::vector<MidiDeviceInfo> listOutputs() = 0;
    virtual std::vector<MidiDeviceInfo> listInputs() = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput (const std::string& identifier) = 0;
    /** The opened input delivers to the instrument's input callback, which the catalogue knows. */
    virtual std::unique_ptr<MidiInputPort> openInput (const std::string& identifier) = 0;
};

} // namespace quill
