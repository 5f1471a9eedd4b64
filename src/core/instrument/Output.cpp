// The instrument's guarded note-on and note-off, silencing everything by its rule (see
// midi/SilenceRules.h), the full cleanup, and the reaction to keyboard focus.

#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"
#include "core/midi/SilenceRules.h"

#include <algorithm>
#include <exception>
#include <string>

namespace quill
{

using namespace silence;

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
}

bool Instrument::sendNoteOn (int note, int noteVelocity)
{
    if (! isValidNote (note) || ! settings.midiActive)
        return false;

    breath::beforeNoteOn (breathState, settings, devices, soundingState);
    return soundingState.strike (note, noteVelocity, now(), duplicateGapFor (settings.latencyMs));
}

bool Instrument::sendQueuedNoteOn (int note, int noteVelocity, std::uint32_t dueTime, int queuedUnderLatency)
{
    if (! isValidNote (note) || ! settings.midiActive)
        return false;

    const auto minimumGap = std::max (duplicateGapFor (settings.latencyMs), duplicateGapFor (queuedUnderLatency));
    breath::beforeNoteOn (breathState, settings, devices, soundingState);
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
    silenceEverything (verbose ? SilenceReason::cleanup : SilenceReason::quietCleanup);
}

namespace
{
    void endWithLine (Instrument& in, int note, const Ending& ending)
    {
        own::sounding (in).endNote (note, ending.releaseVelocity);

        if (ending.line != nullptr)
            in.log (ending.line, note);
    }

    /** What the timed paths would still send is dropped first: nothing of it may sound after. */
    void dropWaitingEvents (Instrument& in, TimedEvents timed)
    {
        if (timed == TimedEvents::all)
            own::sounding (in).dropPlannedReleases();

        if (timed == TimedEvents::all || timed == TimedEvents::queuedNoteOn)
            in.cancelQueuedNoteOn();

        if (timed == TimedEvents::all || timed == TimedEvents::pendingRelease)
            own::sounding (in).emptyPendingSlot();
    }

    struct Ended
    {
        bool current = false;
        bool noteHold = false;
        bool expressionZeroed = false;
    };

    /** The note-offs of a silence: the current note, the note hold's note, the others. */
    Ended endNotes (Instrument& in, const SilenceRule& rule)
    {
        Ended ended;
        const int current = in.sounding.currentNote();

        if (rule.current.applies && current != -1)
        {
            endWithLine (in, current, rule.current);
            ended.current = true;

            if (rule.currentEndingRepaints)
                in.clearSoundingNote();

            if (rule.currentEndingResetsExpression && in.hasOpenOutput())
            {
                in.sendMidiMessage (MidiMessage::controller (1, 11, 0));
                ended.expressionZeroed = true;
            }
        }

        if (rule.noteHold.applies && in.sounding.noteHold.hasNote())
        {
            endWithLine (in, in.sounding.noteHold.note(), rule.noteHold);
            ended.noteHold = true;
        }

        if (rule.others == OtherNotes::none)
            return ended;

        const auto others = rule.others == OtherNotes::tracked ? in.sounding.trackedNotes()
                                                               : silence::notesLeftSounding (in.sounding, current);

        for (int note : others)
        {
            if (rule.heldLine != nullptr && in.isHeld (note))
                in.log (rule.heldLine, note);
            else if (isValidNote (note))
                endWithLine (in, note, rule.other);
        }

        return ended;
    }

    void sendReset (Instrument& in, Reset reset)
    {
        if (reset == Reset::channelOne)
            sendChannelReset (in, 1);
        else if (reset == Reset::allNotesOffOnly)
            in.sendMidiMessage (MidiMessage::controller (1, allNotesOff, 0));
    }
}

void Instrument::silenceEverything (SilenceReason reason)
{
    const auto rule = silence::ruleFor (reason);

    if (rule.onlyWithOutput && (devices.output() == nullptr || ! settings.midiActive))
        return;

    dropWaitingEvents (*this, rule.timed);

    const bool ends = settings.midiActive || ! rule.endsOnlyWithMidiOn;

    if (! ends && rule.skippedLine != nullptr)
        log (rule.skippedLine);

    if (! ends && rule.stopsWithMidiOff)
        return;

    Ended ended;

    if (ends)
    {
        if (rule.resetEveryChannelFirst)
            for (int channel = 1; channel <= 16; ++channel)
                sendChannelReset (*this, channel);

        ended = endNotes (*this, rule);
        sendReset (*this, rule.reset);

        if (rule.zeroesBreathController)
            breath::silenced (breathState, settings, devices, soundingState, ended.expressionZeroed);
    }

    if (rule.endsWhatTheWireStillSounds)
        for (int note = 0; note <= 127; ++note)
            if (sounding.strikes().isSounding (note))
                soundingState.endNote (note, rule.wireReleaseVelocity);

    soundingState.forgetAfterSilence (rule.forget, ended.current, ended.noteHold);

    if (ends)
    {
        if (rule.completedLine != nullptr)
            log (rule.completedLine);

        if (rule.repaints)
            panel.repaint();
    }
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
        silenceEverything (SilenceReason::focusLost);
        log ("EMERGENCY MIDI CLEANUP COMPLETED");
    }

    // The key-ups of keys let go while another window has the focus never arrive here, and the
    // scheduler keeps resolving the held-key set: left as it is, the chord held at the moment
    // of the loss would sound again after the cleanup and never be released. So the keys held
    // now count as let go, as when the window leaves the screen; the next key event reads the
    // key state afresh.
    if (! heldKeys.activeKeys().empty())
    {
        const auto heldAtLoss = heldKeys.activeKeys();
        const bool waiting = breath.waitsForKeysUp();
        KeyPoll noKeysHeld;
        noKeysHeld.hasPeer = false;
        keyStateChanged (noKeysHeld);
        breath::focusTookKeys (breathState, heldAtLoss, waiting);
    }
}

} // namespace quill
