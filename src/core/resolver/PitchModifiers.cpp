// The three ways a resolved note is turned into the note that is sent. They differ on purpose:
// the A# fingerings are lowered by the bass row only for x c n, and the right-to-left pivot
// follows the alto/tenor switches rather than the key transposition.

#include "core/resolver/ChordResolution.h"
#include "core/fingering/FingeringRules.h"

#include <string>

namespace quill::resolver
{

namespace
{
    bool inBottomRow (const KeyGroups& groups, const KeyName& key)
    {
        return groups.leftBottomRow.count (key) > 0
            || groups.rightBottomRow.count (key) > 0;
    }

    /** Bass row on the main path: a chord played entirely on the two bottom rows sounds an
        octave lower; a chord that mixes rows is left alone. */
    int applyBassRow (const Settings& settings, const KeyGroups& groups, Log& log, int note, const KeySet& chordKeys)
    {
        if (! settings.bassRowMode || chordKeys.empty())
            return note;

        std::size_t bottom = 0;

        for (const auto& key : chordKeys)
            if (inBottomRow (groups, key))
                ++bottom;

        if (bottom == chordKeys.size())
        {
            log.write ("[BASS ROW MODE] Applied (-12 semitones)");
            return note - 12;
        }

        if (bottom > 0)
            log.write ("[BASS ROW MODE] NOT applied - mixed rows detected (pivot)");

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

std::optional<int> modifiedNote (const Resolution& resolution, const ResolutionInputs& in, const Chord& chord)
{
    const int octave = in.heldKeys.globalOctaveShift();

    switch (resolution.kind)
    {
        case Resolution::Kind::pivot:
        {
            // The pivot's lines name the note it sends.
            const int pivotNote = applyPivotModifiers (in.settings.transposition, octave, resolution.note);
            in.log.write (starLine());
            in.log.write ("\u2605\u2605\u2605 RIGHT-TO-LEFT TRANSITION: Using left hand note ", pivotNote, " \u2605\u2605\u2605");
            in.log.write (starLine());
            return pivotNote;
        }
        case Resolution::Kind::aSharp:
            return applyASharpModifiers (in.settings, in.map, octave, in.log, chord);
        case Resolution::Kind::chord:
            return applyMainModifiers (in.settings, in.groups, octave, in.log, resolution.note, chord);
        case Resolution::Kind::keepsSounding:
        case Resolution::Kind::noValidMapping:
            break;
    }

    return std::nullopt;
}

int applyMainModifiers (const Settings& settings, const KeyGroups& groups, int globalOctaveShift, Log& log,
                        int baseNote, const Chord& chord)
{
    int finalNote = baseNote;

    if (const auto semitones = settings.transposition.semitones(); semitones != 0)
    {
        finalNote += semitones;
        log.write ("[KEY TRANSPOSITION] Applied (", semitones, " semitones)");
    }

    finalNote = applyBassRow (settings, groups, log, finalNote, chord.keys);
    finalNote += 12 * globalOctaveShift;

    const int temporary = temporaryOctaveOffset (chord);
    finalNote += temporary;

    if (temporary > 0)
        log.write ("[TEMP OCTAVE SHIFT UP] Applied!");
    else if (temporary < 0)
        log.write ("[TEMP OCTAVE SHIFT DOWN] Applied!");

    return finalNote;
}

int applyASharpModifiers (const Settings& settings, const fingering::FingeringMap& map, int globalOctaveShift,
                          Log& log, const Chord& chord)
{
    const auto* aSharp = fingering::aSharpFingeringFor (map, chord.keys);

    if (aSharp == nullptr)
        return -1; // not an A# fingering: the caller never gets here

    int finalNote = aSharp->note;

    if (const auto semitones = settings.transposition.semitones(); semitones != 0)
    {
        finalNote += semitones;
        log.write ("[KEY TRANSPOSITION] Applied to A# (", semitones, " semitones)");
    }

    if (settings.bassRowMode && aSharp->bassRowLowers)
    {
        finalNote -= 12;
        log.write ("[BASS ROW MODE] Applied to A# (-12 semitones)");
    }

    finalNote += 12 * globalOctaveShift;

    const int temporary = temporaryOctaveOffset (chord);
    finalNote += temporary;

    if (temporary > 0)
        log.write ("[TEMP OCTAVE SHIFT UP] Applied to A#!");
    else if (temporary < 0)
        log.write ("[TEMP OCTAVE SHIFT DOWN] Applied to A#!");

    log.write (aSharp->overrideLine);
    log.write ("Final note with transposition: ", finalNote);
    return finalNote;
}

int applyPivotModifiers (Transposition transposition, int globalOctaveShift, int leftHandNote)
{
    return leftHandNote + pivotTransposition (transposition) + 12 * globalOctaveShift;
}

} // namespace quill::resolver
