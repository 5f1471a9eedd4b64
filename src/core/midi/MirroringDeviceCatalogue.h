#pragma once

#include "core/platform/DeviceCatalogue.h"

#include <vector>

namespace quill
{

/** Another catalogue's devices, unchanged, except that every output it opens also sends each
    message to the mirror ports (the program's own MIDI ports, which other programs connect to).
    The mirrors get the message first; their failures are their own and never stop the chosen
    output from getting it. A mirror whose identifier begins the chosen output's identifier is
    the very port that output sends through (the JACK client's own output port, identified as
    "jack:", for a JACK destination "jack:..."), so it is left out for that output rather than
    sent everything twice. The inner catalogue and the mirrors must outlive the opened ports;
    without mirrors (none, or only nullptr) the outputs are the inner catalogue's own. */
class MirroringDeviceCatalogue final : public DeviceCatalogue
{
public:
    MirroringDeviceCatalogue (DeviceCatalogue& innerCatalogue, std::vector<MidiOutputPort*> mirrorPorts);
    MirroringDeviceCatalogue (DeviceCatalogue& innerCatalogue, MidiOutputPort* mirror)
        : MirroringDeviceCatalogue (innerCatalogue, std::vector<MidiOutputPort*> { mirror })
    {
    }

    std::vector<MidiDeviceInfo> listOutputs() override { return inner.listOutputs(); }
    std::vector<MidiDeviceInfo> listInputs() override { return inner.listInputs(); }
    std::unique_ptr<MidiOutputPort> openOutput (const std::string& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const std::string& identifier) override { return inner.openInput (identifier); }

private:
    DeviceCatalogue& inner;
    std::vector<MidiOutputPort*> mirrors;
};

} // namespace quill
