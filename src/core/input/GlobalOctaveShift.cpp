#include "core/input/GlobalOctaveShift.h"

namespace quill::input
{

namespace
{
    /** A per-event line, built only when the log wants it. */
    template <typename... Parts>
    void logLine (LogSink& log, const Parts&... parts)
    {
        if (! log.quiet())
            log.writeLine (line (parts...));
    }

    /** Stops the current note because the octave changed under it. A note-on still queued for
        it (a tap whose keys are already up) stays queued: the player played that note, and the
        scheduler ends it as a short note, since it is no longer current when it commits. */
    void releaseCurrentNoteForOctaveChange (SoundingNotes& sounding)
    {
        sounding.endNote (sounding.currentNote(), 64);
    }
}

OctaveShiftFollowUp applyGlobalOctaveShift (const KeyName& key, HeldKeys& keys, SoundingNotes& sounding,
                                            bool midiActive, LogSink& log)
{
    if (key == "1")
    {
        keys.setGlobalOctaveShift (-1);
        logLine (log, "GLOBAL OCTAVE SHIFT: Down one octave (-1)");
    }
    else if (key == "2")
    {
        keys.setGlobalOctaveShift (0);
        logLine (log, "GLOBAL OCTAVE SHIFT: Middle/default (0)");
    }
    else if (key == "3")
    {
        keys.setGlobalOctaveShift (1);
        logLine (log, "GLOBAL OCTAVE SHIFT: Up one octave (+1)");
    }
    else
    {
        return OctaveShiftFollowUp::none;
    }

    if (! keys.activeKeys().empty())
    {
        // A fingering is held through the change: the sounding note is left alone and moves to the
        // new octave as a legato swap while the same keys stay held.
        if (sounding.currentNote() == -1)
            return OctaveShiftFollowUp::none;

        logLine (log, "HELD KEYS DURING OCTAVE SHIFT: Preserving fingering through octave change");

        if (! keys.octaveShiftTracking())
        {
            keys.trackOctaveShift (keys.activeKeys());
            logLine (log, "OCTAVE SHIFT: Now tracking held keys: ", sounding.currentNoteName(), " (MIDI ", sounding.currentNote(), ")");
        }

        return OctaveShiftFollowUp::repaint;
    }

    keys.stopOctaveShiftTracking();

    if (sounding.currentNote() == -1)
        return OctaveShiftFollowUp::none;

    if (sounding.qHold.hasNote())
    {
        logLine (log, "Note hold active - preserving held note through octave change: ", sounding.qHold.note(), " (", sounding.qHold.noteName(), ")");

        const bool currentIsHeld = sounding.currentNote() == sounding.qHold.note();

        if (currentIsHeld)
            logLine (log, "Current note is the held note - preserving hold but releasing normal note");

        if (midiActive)
        {
            releaseCurrentNoteForOctaveChange (sounding);

            if (currentIsHeld)
                logLine (log, "Released normal version of held note");
            else
                logLine (log, "Stopping regular note (not held) due to octave change: ", sounding.currentNote());
        }

        // With MIDI off nothing was sent, but the current note is cleared all the same: the state
        // then moves exactly as it does with MIDI on (and as it does without a Q-key hold), so
        // switching MIDI back on never finds a stale note treated as sounding at the old octave.
        return OctaveShiftFollowUp::clearCurrentNote;
    }

    if (midiActive)
    {
        releaseCurrentNoteForOctaveChange (sounding);
        logLine (log, "Stopping note due to octave change with natural release: ", sounding.currentNote());
    }
    else
    {
        logLine (log, "Stopping note due to octave change (MIDI inactive): ", sounding.currentNote());
    }

    return OctaveShiftFollowUp::clearCurrentNote;
}

} // namespace quill::input
