#include "core/InstrumentParts.h"

namespace quill
{

namespace
{
    /** Stops the current note because the octave changed under it. A note-on still queued for
        it (a tap whose keys are already up) stays queued: the player played that note, and the
        scheduler ends it as a short note, since it is no longer current when it commits. */
    void releaseCurrentNoteForOctaveChange (Instrument& in)
    {
        own::sounding (in).endNote (in.sounding.currentNote(), 64);
    }
}

void Instrument::applyGlobalOctaveShift (const KeyName& key)
{
    if (key == "1")
    {
        heldKeysState.setGlobalOctaveShift (-1);
        log ("GLOBAL OCTAVE SHIFT: Down one octave (-1)");
    }
    else if (key == "2")
    {
        heldKeysState.setGlobalOctaveShift (0);
        log ("GLOBAL OCTAVE SHIFT: Middle/default (0)");
    }
    else if (key == "3")
    {
        heldKeysState.setGlobalOctaveShift (1);
        log ("GLOBAL OCTAVE SHIFT: Up one octave (+1)");
    }
    else
    {
        return;
    }

    if (! heldKeys.activeKeys().empty())
    {
        // A fingering is held through the change: the sounding note is left alone and moves to the
        // new octave as a legato swap while the same keys stay held.
        if (sounding.currentNote() == -1)
            return;

        log ("HELD KEYS DURING OCTAVE SHIFT: Preserving fingering through octave change");

        if (! heldKeys.octaveShiftTracking())
        {
            heldKeysState.trackOctaveShift (heldKeys.activeKeys());
            log ("OCTAVE SHIFT: Now tracking held keys: ", sounding.currentNoteName(), " (MIDI ", sounding.currentNote(), ")");
        }

        panel.repaint();
        return;
    }

    heldKeysState.stopOctaveShiftTracking();

    if (sounding.currentNote() == -1)
        return;

    if (sounding.qHold.hasNote())
    {
        log ("Note hold active - preserving held note through octave change: ", sounding.qHold.note(), " (", sounding.qHold.noteName(), ")");

        const bool currentIsHeld = sounding.currentNote() == sounding.qHold.note();

        if (currentIsHeld)
            log ("Current note is the held note - preserving hold but releasing normal note");

        if (settings.midiActive)
        {
            releaseCurrentNoteForOctaveChange (*this);

            if (currentIsHeld)
                log ("Released normal version of held note");
            else
                log ("Stopping regular note (not held) due to octave change: ", sounding.currentNote());
        }

        // With MIDI off nothing was sent, but the current note is cleared all the same: the state
        // then moves exactly as it does with MIDI on (and as it does without a Q-key hold), so
        // switching MIDI back on never finds a stale note treated as sounding at the old octave.
        clearSoundingNote();
        return;
    }

    if (settings.midiActive)
    {
        releaseCurrentNoteForOctaveChange (*this);
        log ("Stopping note due to octave change with natural release: ", sounding.currentNote());
    }
    else
    {
        log ("Stopping note due to octave change (MIDI inactive): ", sounding.currentNote());
    }

    clearSoundingNote();
}

} // namespace quill
