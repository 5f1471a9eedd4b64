#include "core/fingering/ChordNote.h"
#include "core/fingering/FingeringMap.h"

#include <optional>

namespace quill::fingering
{

namespace
{
    constexpr int noNote = -1;

    /** The table's note for a key set, or nothing when the set is no entry. */
    std::optional<int> lookUp (const FingeringTable& table, const KeySet& keys)
    {
        const auto it = table.find (keys);

        if (it == table.end())
            return std::nullopt;

        return it->second;
    }

    /** The table's note, with a missing entry and a stored -1 both meaning no note. */
    int noteFor (const FingeringTable& table, const KeySet& keys)
    {
        return lookUp (table, keys).value_or (noNote);
    }

    void decide (ChordNote& result, int note, Rule rule)
    {
        result.note = note;
        result.rule = note == noNote ? Rule::none : rule;
    }

    /** The whole chord's entry (found when listed, even as -1). */
    void takeFullChord (const FingeringTable& table, const KeySet& keys, ChordNote& result, bool noteMissing)
    {
        if (auto note = lookUp (table, keys))
        {
            result.add ({ Finding::Kind::fullChord, *note });
            decide (result, *note, Rule::fullChord);
        }
        else if (noteMissing)
        {
            result.add ({ Finding::Kind::fullChordMissing });
        }
    }

    /** A chord with right-hand keys: the right-hand part's entry, else the window's note, else
        the whole chord's entry. */
    void takeWithRightHand (const FingeringTable& table, const KeySet& keys, const KeySet& rightKeys,
                            int baseNote, ChordNote& result)
    {
        if (auto note = lookUp (table, rightKeys))
        {
            result.add ({ Finding::Kind::rightHandPart, *note });
            decide (result, *note, Rule::rightHandPart);
            return;
        }

        result.add ({ Finding::Kind::rightHandPartMissing });

        if (baseNote != noNote)
            decide (result, baseNote, Rule::windowNote);
        else
            takeFullChord (table, keys, result, false);
    }

    /** A chord without right-hand keys: the window's note, else the left-hand part's entry, or
        the whole chord's when it has no left-hand key either. */
    void takeWithoutRightHand (const FingeringTable& table, const KeySet& keys, const KeySet& leftKeys,
                               int baseNote, ChordNote& result)
    {
        if (baseNote != noNote)
        {
            decide (result, baseNote, Rule::windowNote);
            return;
        }

        if (leftKeys.empty())
        {
            takeFullChord (table, keys, result, true);
            return;
        }

        if (auto note = lookUp (table, leftKeys))
        {
            result.add ({ Finding::Kind::leftHandPart, *note });
            decide (result, *note, Rule::leftHandPart);
        }
    }

    /** The base-note rules, from the window's note. Leaves the result at no note when they
        find none. */
    void findBaseNote (const FingeringMap& map, const FingeringTable& table, const KeySet& keys, const KeySet& leftKeys,
                       const KeySet& rightKeys, int windowNote, ChordNote& result)
    {
        int baseNote = windowNote;

        // A window that selected nothing falls back on the right hand's entry.
        if (baseNote == noNote && ! rightKeys.empty())
        {
            if (auto note = lookUp (table, rightKeys))
            {
                baseNote = *note;
                result.add ({ Finding::Kind::rightHandPart, baseNote });
            }
        }

        if (const auto* special = specialFingeringFor (map, keys))
        {
            result.add ({ Finding::Kind::ruleLine, special->note, special->matchedLine.c_str() });
            result.special = special;
            decide (result, special->note, Rule::specialFingering);
        }
        else if (const auto* combo = leftHandComboFor (map, keys, rightKeys))
        {
            result.add ({ Finding::Kind::ruleLine, combo->note, combo->line.c_str() });
            decide (result, combo->note, Rule::zxcCombo);
        }
        else if (! rightKeys.empty())
        {
            takeWithRightHand (table, keys, rightKeys, baseNote, result);
        }
        else
        {
            takeWithoutRightHand (table, keys, leftKeys, baseNote, result);
        }
    }
}

WindowNote windowNoteFor (const FingeringTable& table, const KeySet& keys, const KeySet& leftKeys,
                          const KeySet& rightKeys)
{
    return windowNoteFor (builtInMap(), table, keys, leftKeys, rightKeys);
}

WindowNote windowNoteFor (const FingeringMap& map, const FingeringTable& table, const KeySet& keys,
                          const KeySet& leftKeys, const KeySet& rightKeys)
{
    WindowNote window;
    const auto take = [&window] (int note, Rule rule)
    {
        window.note = note;
        window.rule = note == noNote ? Rule::none : rule;
        return window;
    };

    if (const auto* special = specialFingeringFor (map, keys))
        return take (special->note, Rule::specialFingering);

    if (const auto* fixed = aSharpFingeringFor (map, keys))
        return take (fixed->note, Rule::aSharp);

    if (keys.size() == 3)
        return take (noteFor (table, keys), Rule::fullChord);

    if (! rightKeys.empty() && ! leftKeys.empty())
    {
        if (auto rightNote = lookUp (table, rightKeys))
        {
            window.bothHandsRightPartListed = true;

            if (*rightNote != noNote)
                return take (*rightNote, Rule::rightHandPart);
        }

        return take (noteFor (table, keys), Rule::fullChord);
    }

    if (! rightKeys.empty())
    {
        const int rightNote = noteFor (table, rightKeys);

        if (rightNote != noNote)
            return take (rightNote, Rule::rightHandPart);
    }

    return take (noteFor (table, keys), Rule::fullChord);
}

ChordNote resolveChord (const FingeringTable& table, const KeySet& keys, const KeySet& leftKeys,
                        const KeySet& rightKeys, int windowNote)
{
    return resolveChord (builtInMap(), table, keys, leftKeys, rightKeys, windowNote);
}

ChordNote resolveChord (const FingeringMap& map, const FingeringTable& table, const KeySet& keys,
                        const KeySet& leftKeys, const KeySet& rightKeys, int windowNote)
{
    ChordNote result;

    if (const auto* aSharp = aSharpFingeringFor (map, keys))
    {
        result.aSharp = aSharp;
        decide (result, aSharp->note, Rule::aSharp);
    }
    else
    {
        findBaseNote (map, table, keys, leftKeys, rightKeys, windowNote, result);

        if (result.note == noNote)
        {
            if (const auto* check = finalCheckFor (map, keys))
            {
                result.add ({ Finding::Kind::ruleLine, check->note, check->line.c_str() });
                decide (result, check->note, Rule::finalCheck);
            }
        }
    }

    if (result.note != noNote)
        result.name = noteName (result.note);

    return result;
}

ChordNote resolveChordFromSilence (const FingeringTable& table, const KeySet& chord)
{
    return resolveChordFromSilence (builtInMap(), table, chord);
}

ChordNote resolveChordFromSilence (const FingeringMap& map, const FingeringTable& table, const KeySet& chord)
{
    const auto& groups = map.groups;
    KeySet keys;

    for (const auto& key : chord)
        if (groups.isPlayingKey (key))
            keys.insert (key);

    if (keys.empty())
        return {};

    const auto leftKeys = keysIn (keys, groups.leftHandKeySet);
    const auto rightKeys = keysIn (keys, groups.rightHandKeySet);
    const auto window = windowNoteFor (map, table, keys, leftKeys, rightKeys);

    if (window.note == noNote)
        return {};

    return resolveChord (map, table, keys, leftKeys, rightKeys, window.note);
}

std::string noteName (int note)
{
    static const char* const pitchClasses[] = { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };

    // Floor division keeps negative notes (never produced in play) well-defined: -1 is "b-3".
    const long long n = note;
    const long long octave = n >= 0 ? n / 12 : -((11 - n) / 12);
    const auto pitchClass = (std::size_t) (n - octave * 12);

    return std::string (pitchClasses[pitchClass]) + std::to_string (octave - 2);
}

} // namespace quill::fingering
