#pragma once

#include "core/platform/MidiPort.h"

#include <memory>
#include <string>

namespace quill
{

/** The open MIDI ports: the output every message goes to, the expression input, and the second
    output slot an IAC device is opened through. Closing a port destroys it; an input is stopped
    by the caller first.

    It also remembers, for each side, the device the instrument wants: the name of the last one
    opened (by start-up or by the player), and whether the system took it away. A lost device is
    the only one reopened when a device of that name is listed again; a later open of another
    device (the player's choice) replaces it, and a failed open leaves nothing wanted. */
class MidiDevices
{
public:
    MidiOutputPort* output() const { return out.get(); }
    MidiInputPort* input() const { return in.get(); }
    MidiOutputPort* secondOutputSlot() const { return second.get(); }

    /** The device last opened on each side (empty: none), and whether it is lost now. */
    const std::string& wantedOutputName() const { return wantedOutput; }
    const std::string& wantedInputName() const { return wantedInput; }
    bool outputLost() const { return lostOutput; }
    bool inputLost() const { return lostInput; }

    /** Counts the times the output was opened anew or told to reset its controllers: a
        controller value sent under another count may no longer be what the synth holds. */
    unsigned outputEpoch() const { return epoch; }
    void outputControllersReset() { ++epoch; }

    void useOutput (std::unique_ptr<MidiOutputPort> port)
    {
        out = std::move (port);
        wantOutput();
    }
    void closeOutput() { out.reset(); }
    void useInput (std::unique_ptr<MidiInputPort> port)
    {
        in = std::move (port);
        wantedInput = in != nullptr ? in->getName() : std::string();
        lostInput = false;
    }
    void closeInput() { in.reset(); }
    void fillSecondSlot (std::unique_ptr<MidiOutputPort> port) { second = std::move (port); }
    void emptySecondSlot() { second.reset(); }
    /** The port in the second slot becomes the output; the slot is left empty. */
    void promoteSecondSlot()
    {
        out = std::move (second);
        second.reset();
        wantOutput();
    }

    /** The output's device has gone: the port is closed and the device stays wanted, lost. */
    void loseOutput()
    {
        out.reset();
        lostOutput = ! wantedOutput.empty();
    }
    /** The input's device has gone: the port (stopped by the caller) is closed, the device lost. */
    void loseInput()
    {
        in.reset();
        lostInput = ! wantedInput.empty();
    }

private:
    void wantOutput()
    {
        ++epoch;
        wantedOutput = out != nullptr ? out->getName() : std::string();
        lostOutput = false;
    }

    std::unique_ptr<MidiInputPort> in;
    std::unique_ptr<MidiOutputPort> out;
    std::unique_ptr<MidiOutputPort> second;
    std::string wantedOutput, wantedInput;
    bool lostOutput = false, lostInput = false;
    unsigned epoch = 0;
};

} // namespace quill
