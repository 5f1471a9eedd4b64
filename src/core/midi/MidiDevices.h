#pragma once

#include "platform/MidiPort.h"

#include <memory>

namespace quill
{

/** The open MIDI ports: the output every message goes to, the expression input, and the second
    output slot an IAC device is opened through. Closing a port destroys it; an input is stopped
    by the caller first. */
class MidiDevices
{
public:
    MidiOutputPort* output() const { return out.get(); }
    MidiInputPort* input() const { return in.get(); }
    MidiOutputPort* secondOutputSlot() const { return second.get(); }

    void useOutput (std::unique_ptr<MidiOutputPort> port) { out = std::move (port); }
    void closeOutput() { out.reset(); }
    void useInput (std::unique_ptr<MidiInputPort> port) { in = std::move (port); }
    void closeInput() { in.reset(); }
    void fillSecondSlot (std::unique_ptr<MidiOutputPort> port) { second = std::move (port); }
    void emptySecondSlot() { second.reset(); }
    /** The port in the second slot becomes the output; the slot is left empty. */
    void promoteSecondSlot()
    {
        out = std::move (second);
        second.reset();
    }

private:
    std::unique_ptr<MidiInputPort> in;
    std::unique_ptr<MidiOutputPort> out;
    std::unique_ptr<MidiOutputPort> second;
};

} // namespace quill
