// The single path every MIDI message takes to the open output, the guarded note-on and note-off,
// the full cleanup, and the reaction to keyboard focus.

#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"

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

//==============================================================================
namespace
{
    /** What a silence drops of what still waits to be sent. */
    enum class TimedEvents { all, queuedNoteOn, pendingRelease, none };

    /** The notes besides the current one that a silence ends. */
    enum class OtherNotes
    {
        none,
        tracked,      ///< every tracked note, in order
        leftSounding, ///< the tracked notes and both holds' notes, once each, the current note apart
    };

    enum class Reset { none, channelOne, allNotesOffOnly };

    using Forget = SoundingNotes::Forget;

    /** One ending: the release velocity and the line written after each note-off (none: no line). */
    struct Ending
    {
        bool applies = false;
        int releaseVelocity = 64;
        const char* line = nullptr;
    };

    struct SilenceRule
    {
        bool onlyWithOutput = false;          ///< nothing at all happens while no output is open
        TimedEvents timed = TimedEvents::all;
        bool endsOnlyWithMidiOn = true;       ///< with MIDI off the endings and the reset are skipped
        bool stopsWithMidiOff = false;        ///< with MIDI off nothing after the timed events happens
        const char* skippedLine = nullptr;    ///< written when MIDI off skips the endings
        bool resetEveryChannelFirst = false;
        Ending current;
        bool currentEndingRepaints = false;
        bool currentEndingResetsExpression = false; ///< controller 11 to 0 after the current note, with an output open
        Ending noteHold;                      ///< the note hold's note, while the hold keeps one
        OtherNotes others = OtherNotes::none;
        Ending other;
        const char* heldLine = nullptr;       ///< a held note among the others is kept, with this line
        Reset reset = Reset::channelOne;
        const char* completedLine = nullptr;
        bool repaints = true;
        /** After the reset: a breath controller that breath play left above 0 goes back to 0, so
            that no synth keeps a breath-shaped sound open (see breath::silenced). */
        bool zeroesBreathController = true;
        bool endsWhatTheWireStillSounds = false; ///< after the reset: any note the ledger still sees
        int wireReleaseVelocity = 0;
        Forget forget = Forget::endedNotes;
    };

    SilenceRule cleanupRule (bool verbose)
    {
        SilenceRule rule;
        rule.stopsWithMidiOff = true;
        rule.skippedLine = verbose ? "MIDI Cleanup: Skipped (MIDI inactive)" : nullptr;
        rule.current = { true, 0, verbose ? "MIDI Cleanup: Releasing last played note: " : nullptr };
        rule.noteHold = { true, 0, verbose ? "MIDI Cleanup: Releasing note hold mode note: " : nullptr };
        rule.others = OtherNotes::tracked;
        rule.other = { true, 64, verbose ? "MIDI Cleanup: Releasing tracked note: " : nullptr };
        rule.completedLine = verbose ? "MIDI Cleanup: Reset sequence completed" : nullptr;
        return rule;
    }

    SilenceRule ruleFor (SilenceReason reason)
    {
        switch (reason)
        {
            case SilenceReason::cleanup:
                return cleanupRule (true);

            case SilenceReason::quietCleanup:
                return cleanupRule (false);

            case SilenceReason::focusLost:
            {
                // The receiver is told on every channel; the instrument's own notes then count
                // as ended without a note-off of their own.
                auto rule = cleanupRule (false);
                rule.onlyWithOutput = true;
                rule.resetEveryChannelFirst = true;
                rule.current.applies = false;
                rule.noteHold.applies = false;
                rule.others = OtherNotes::none;
                rule.forget = Forget::soundingNotes;
                return rule;
            }

            case SilenceReason::outputGone:
            {
                auto rule = cleanupRule (false);
                rule.stopsWithMidiOff = false;
                rule.endsWhatTheWireStillSounds = true;
                rule.forget = Forget::everything;
                return rule;
            }

            case SilenceReason::midiSwitchedOff:
            {
                // MIDI is off already: these endings are the last notes sent until it is on again.
                SilenceRule rule;
                rule.timed = TimedEvents::queuedNoteOn;
                rule.endsOnlyWithMidiOn = false;
                rule.current = { true, 64, "MIDI turned off - releasing note with natural tail: " };
                rule.currentEndingRepaints = true;
                rule.currentEndingResetsExpression = true;
                rule.others = OtherNotes::leftSounding;
                rule.other = rule.current;
                rule.reset = Reset::none;
                rule.repaints = false;
                rule.forget = Forget::notesLeft;
                return rule;
            }

            case SilenceReason::outputReplaced:
            {
                // A note still sounding on the old device would ring there for good once
                // nothing sends to it any more. The instrument's own state stays: a fingering
                // still held strikes its note again on the new device.
                SilenceRule rule;
                rule.timed = TimedEvents::none;
                rule.endsOnlyWithMidiOn = false;
                rule.reset = Reset::none;
                rule.repaints = false;
                rule.endsWhatTheWireStillSounds = true;
                rule.wireReleaseVelocity = 64;
                rule.zeroesBreathController = false;
                rule.forget = Forget::nothing;
                return rule;
            }

            case SilenceReason::panic:
            {
                SilenceRule rule;
                rule.timed = TimedEvents::pendingRelease;
                rule.endsOnlyWithMidiOn = false;
                rule.others = OtherNotes::tracked;
                rule.other = { true, 64, "Releasing stuck note: " };
                rule.heldLine = "PANIC PROTECTION: Preserving held note ";
                rule.reset = Reset::allNotesOffOnly;
                // The held notes sound on, shaped by the breath still blowing.
                rule.zeroesBreathController = false;
                rule.forget = Forget::allButHeld;
                return rule;
            }
        }

        return cleanupRule (false);
    }

    void endWithLine (Instrument& in, int note, const Ending& ending)
    {
        own::sounding (in).endNote (note, ending.releaseVelocity);

        if (ending.line != nullptr)
            in.log (ending.line, note);
    }

    /** The tracked notes and the notes of both holds, once each, without the note already ended. */
    std::vector<int> notesLeftSounding (const Instrument& in, int alreadyEnded)
    {
        std::vector<int> notes;

        for (int note : in.sounding.trackedNotes())
            if (note != alreadyEnded)
                notes.push_back (note);

        for (int held : { in.sounding.noteHold.note(), in.sounding.qHold.note() })
            if (held != -1 && held != alreadyEnded && std::find (notes.begin(), notes.end(), held) == notes.end())
                notes.push_back (held);

        return notes;
    }

}

namespace
{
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
                                                               : notesLeftSounding (in, current);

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
    const auto rule = ruleFor (reason);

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
