// The three ways a resolved note is turned into the note that is sent. They differ on purpose:
// the A# fingerings are lowered by the bass row only for x c n, and the right-to-left pivot
// follows the alto/tenor switches rather than the key transposition.

#include "core/resolver/ResolverSteps.h"
#include "core/fingering/FingeringRules.h"

namespace quill::resolver
{

namespace
{
    bool inBottomRow (const Instrument& instrument, const KeyName& key)
    {
        return instrument.groups.leftBottomRow.count (key) > 0
            || instrument.groups.rightBottomRow.count (key) > 0;
    }

    /** Bass row on the main path: a chord played entirely on the two bottom rows sounds an
        octave lower; a chord that mixes rows is left alone. */
    int applyBassRow (Instrument& instrument, int note, const KeySet& chordKeys)
    {
        if (! instrument.settings.bassRowMode || chordKeys.empty())
            return note;

        std::size_t bottom = 0;

        for (const auto& key : chordKeys)
            if (inBottomRow (instrument, key))
                ++bottom;

        if (bottom == chordKeys.size())
        {
            instrument.log ("[BASS ROW MODE] Applied (-12 semitones)");
            return note - 12;
        }

        if (bottom > 0)
            instrument.log ("[BASS ROW MODE] NOT applied - mixed rows detected (pivot)");

        return note;
    }

    /** +12 or -12 while exactly one direction of the temporary octave keys is held. */
    int temporaryOctaveOffset (const Chord& chord)
    {
        if (chord.tempOctaveUp && ! chord.tempOctaveDown)
            return 12;

        if (chord.tempOctaveDown && ! chord.tempOctaveUp)
            return -12;

        return 0;
    }

    /** The pivot follows only the saxophone switches, and takes the near way round: Eb alto
        sounds its interval up, Bb tenor its interval down. A key chosen in the list is ignored. */
    int pivotTransposition (Transposition transposition)
    {
        if (transposition.isEbAlto())
            return transposition.semitones();

        if (transposition.isBbTenor())
            return transposition.semitones() - 12;

        return 0;
    }
}

int applyMainModifiers (Instrument& instrument, int baseNote, const Chord& chord)
{
    int finalNote = baseNote;

    if (const auto semitones = instrument.settings.transposition.semitones(); semitones != 0)
    {
        finalNote += semitones;
        instrument.log ("[KEY TRANSPOSITION] Applied (", semitones, " semitones)");
    }

    finalNote = applyBassRow (instrument, finalNote, chord.keys);
    finalNote += 12 * instrument.heldKeys.globalOctaveShift();

    const int temporary = temporaryOctaveOffset (chord);
    finalNote += temporary;

    if (temporary > 0)
        instrument.log ("[TEMP OCTAVE SHIFT UP] Applied!");
    else if (temporary < 0)
        instrument.log ("[TEMP OCTAVE SHIFT DOWN] Applied!");

    return finalNote;
}

int applyASharpModifiers (Instrument& instrument, const Chord& chord)
{
    const auto* aSharp = fingering::aSharpFingeringFor (instrument.fingeringMap(), chord.keys);

    if (aSharp == nullptr)
        return -1; // not an A# fingering: the caller never gets here

    int finalNote = aSharp->note;

    if (const auto semitones = instrument.settings.transposition.semitones(); semitones != 0)
    {
        finalNote += semitones;
        instrument.log ("[KEY TRANSPOSITION] Applied to A# (", semitones, " semitones)");
    }

    if (instrument.settings.bassRowMode && aSharp->bassRowLowers)
    {
        finalNote -= 12;
        instrument.log ("[BASS ROW MODE] Applied to A# (-12 semitones)");
    }

    finalNote += 12 * instrument.heldKeys.globalOctaveShift();

    const int temporary = temporaryOctaveOffset (chord);
    finalNote += temporary;

    if (temporary > 0)
        instrument.log ("[TEMP OCTAVE SHIFT UP] Applied to A#!");
    else if (temporary < 0)
        instrument.log ("[TEMP OCTAVE SHIFT DOWN] Applied to A#!");

    instrument.log (aSharp->overrideLine);
    instrument.log ("Final note with transposition: ", finalNote);
    return finalNote;
}

int applyPivotModifiers (const Instrument& instrument, int leftHandNote)
{
    return leftHandNote + pivotTransposition (instrument.settings.transposition)
         + 12 * instrument.heldKeys.globalOctaveShift();
}

} // namespace quill::resolver
