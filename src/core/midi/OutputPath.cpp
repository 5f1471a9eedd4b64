// The single path every MIDI message takes to the open output, the guarded note-on and note-off,
// the full cleanup, and the reaction to keyboard focus.

#include "../InstrumentParts.h"
#include "../breath/BreathGate.h"

#include <algorithm>
#include <exception>
#include <string>

namespace quill
{

namespace
{
    constexpr int allNotesOff = 123;
    constexpr int allSoundOff = 120;

    bool isValidNote (int note)
    {
        return note >= 0 && note <= 127;
    }

    void sendChannelReset (Instrument& in, int channel)
    {
        in.sendMidiMessage (MidiMessage::controller (channel, allNotesOff, 0));
        in.sendMidiMessage (MidiMessage::controller (channel, allSoundOff, 0));
        in.sendMidiMessage (MidiMessage::controller (channel, allNotesOff, 0));
    }

    void emptyTrackedNotes (Instrument& in)
    {
        own::sounding (in).forgetTrackedNotes();
    }
}

void Instrument::sendMidiMessage (const MidiMessage& message)
{
    // The ledger follows what the instrument means to sound, with or without an output open.
    soundingState.follow (message);

    if (devices.output() == nullptr)
        return;

    // A failing device must not take the instrument down; the next message is tried afresh.
    try
    {
        devices.output()->sendMessageNow (message);
    }
    catch (const std::exception& e)
    {
        notice (line ("ERROR sending MIDI message: ", e.what()));
    }
}

bool Instrument::sendNoteOn (int note, int noteVelocity)
{
    if (! isValidNote (note) || ! settings.midiActive)
        return false;

    breath::beforeNoteOn (*this);
    return soundingState.strike (note, noteVelocity, now(), duplicateGapFor (settings.latencyMs));
}

bool Instrument::sendQueuedNoteOn (int note, int noteVelocity, std::uint32_t dueTime, int queuedUnderLatency)
{
    if (! isValidNote (note) || ! settings.midiActive)
        return false;

    const auto minimumGap = std::max (duplicateGapFor (settings.latencyMs), duplicateGapFor (queuedUnderLatency));
    breath::beforeNoteOn (*this);
    return soundingState.strike (note, noteVelocity, now(), minimumGap, dueTime);
}

std::uint32_t Instrument::duplicateGapFor (int latency)
{
    return static_cast<std::uint32_t> (std::max (50, 2 * latency));
}

void Instrument::sendNoteOff (int note)
{
    if (! isValidNote (note) || ! settings.midiActive)
        return;

    soundingState.release (note);
}

void Instrument::performMidiCleanup (bool verbose)
{
    // Everything the timed paths would still release is released right here.
    soundingState.dropPlannedReleases();
    cancelQueuedNoteOn();
    soundingState.emptyPendingSlot();

    if (! settings.midiActive)
    {
        if (verbose)
            log ("MIDI Cleanup: Skipped (MIDI inactive)");

        return;
    }

    if (sounding.currentNote() != -1)
    {
        soundingState.endNote (sounding.currentNote(), 0);

        if (verbose)
            log ("MIDI Cleanup: Releasing last played note: ", sounding.currentNote());

        soundingState.clearCurrentNote();
    }

    if (sounding.noteHold.hasNote())
    {
        soundingState.endNote (sounding.noteHold.note(), 0);

        if (verbose)
            log ("MIDI Cleanup: Releasing note hold mode note: ", sounding.noteHold.note());

        soundingState.noteHold.forgetNote();
    }

    for (auto note : sounding.trackedNotes())
    {
        soundingState.endNote (note, 64);

        if (verbose)
            log ("MIDI Cleanup: Releasing tracked note: ", note);
    }

    emptyTrackedNotes (*this);
    sendChannelReset (*this, 1);

    if (verbose)
        log ("MIDI Cleanup: Reset sequence completed");

    panel.repaint();
}

void Instrument::focusGained()
{
    const HostEntry entry (*this);
    notice ("Keyboard focus gained! App is ready to play.");
}

void Instrument::focusLost()
{
    const HostEntry entry (*this);
    log ("Focus lost! Performing EMERGENCY MIDI cleanup to prevent stuck notes in other apps...");

    if (devices.output() != nullptr && settings.midiActive)
    {
        for (int channel = 1; channel <= 16; ++channel)
            sendChannelReset (*this, channel);

        soundingState.clearCurrentNote();
        soundingState.noteHold.forgetNote();
        emptyTrackedNotes (*this);

        performMidiCleanup (false);
        log ("EMERGENCY MIDI CLEANUP COMPLETED");
    }

    // The key-ups of keys let go while another window has the focus never arrive here, and the
    // scheduler keeps resolving the held-key set: left as it is, the chord held at the moment
    // of the loss would sound again after the cleanup and never be released. So the keys held
    // now count as let go, as when the window leaves the screen; the next key event reads the
    // key state afresh.
    if (! heldKeys.activeKeys().empty())
    {
        KeyPoll noKeysHeld;
        noKeysHeld.hasPeer = false;
        keyStateChanged (noKeysHeld);
    }
}

} // namespace quill
