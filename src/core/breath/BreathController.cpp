#include "core/breath/BreathController.h"

namespace quill::breath
{

namespace
{
    constexpr int outputChannel = 1;
    constexpr int breathController = 2;
    constexpr int expressionController = 11;
}

void sendController (BreathState& breath, const Settings& settings, const MidiDevices& devices, SoundingNotes& out, int value)
{
    const auto epoch = devices.outputEpoch();

    if (! settings.midiActive || (value == breath.lastSentController() && epoch == breath.lastSentEpoch()))
        return;

    out.send (MidiMessage::controller (outputChannel, breathController, value));

    if (settings.breathAlsoSendsExpression)
        out.send (MidiMessage::controller (outputChannel, expressionController, value));

    breath.controllerSent (value, epoch);
}

void zeroController (BreathState& breath, const Settings& settings, const MidiDevices& devices, SoundingNotes& out)
{
    if (breath.lastSentController() > 0)
        sendController (breath, settings, devices, out, 0);
}

void silenced (BreathState& breath, const Settings& settings, const MidiDevices& devices, SoundingNotes& out, bool expressionZeroed)
{
    const auto epoch = devices.outputEpoch();

    // An output opened anew or reset since the last value never had it, or has it at 0.
    if (breath.lastSentController() <= 0 || breath.lastSentEpoch() != epoch || devices.output() == nullptr)
        return;

    out.send (MidiMessage::controller (outputChannel, breathController, 0));

    if (settings.breathAlsoSendsExpression && ! expressionZeroed)
        out.send (MidiMessage::controller (outputChannel, expressionController, 0));

    breath.controllerSent (0, epoch);
}

} // namespace quill::breath
