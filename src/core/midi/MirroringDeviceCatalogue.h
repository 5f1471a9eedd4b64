#pragma once

#include "platform/DeviceCatalogue.h"

namespace quill
{

/** Another catalogue's devices, unchanged, except that every output it opens also sends each
    message to a mirror port (the program's own MIDI port, which other programs connect to).
    The mirror gets the message first; its failures are its own and never stop the chosen
    output from getting it. The inner catalogue and the mirror must outlive the opened ports;
    without a mirror (nullptr) the outputs are the inner catalogue's own. */
class MirroringDeviceCatalogue final : public DeviceCatalogue
{
public:
    MirroringDeviceCatalogue (DeviceCatalogue& inner, MidiOutputPort* mirror);

    std::vector<MidiDeviceInfo> listOutputs() override { return inner.listOutputs(); }
    std::vector<MidiDeviceInfo> listInputs() override { return inner.listInputs(); }
    std::unique_ptr<MidiOutputPort> openOutput (const std::string& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const std::string& identifier) override { return inner.openInput (identifier); }

private:
    DeviceCatalogue& inner;
    MidiOutputPort* mirror;
};

} // namespace quill
