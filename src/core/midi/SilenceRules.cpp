#include "core/midi/SilenceRules.h"

#include <algorithm>

namespace quill::silence
{

namespace
{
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

std::vector<int> notesLeftSounding (const SoundingNotes& sounding, int alreadyEnded)
{
    std::vector<int> notes;

    for (int note : sounding.trackedNotes())
        if (note != alreadyEnded)
            notes.push_back (note);

    for (int held : { sounding.noteHold.note(), sounding.qHold.note() })
        if (held != -1 && held != alreadyEnded && std::find (notes.begin(), notes.end(), held) == notes.end())
            notes.push_back (held);

    return notes;
}

} // namespace quill::silence
