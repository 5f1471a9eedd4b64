#pragma once

#include "platform/MidiPort.h"

#include <memory>

namespace quill
{

/** The open MIDI ports: the output every message goes to, the expression input, and the second
    output slot an IAC device is opened through. */
struct MidiDevices
{
    std::unique_ptr<MidiInputPort> midiInput;
    std::unique_ptr<MidiOutputPort> midiOutput;
    std::unique_ptr<MidiOutputPort> secondOutputSlot;
};

} // namespace quill
