#include "core/fingering/FingeringMap.h"

#include <algorithm>

namespace quill::fingering
{

namespace
{
    bool contains (const std::vector<int>& notes, int note)
    {
        return std::find (notes.begin(), notes.end(), note) != notes.end();
    }

    FingeringMap makeBuiltInMap()
    {
        FingeringMap map;
        map.name = "Saxophone";
        map.instrument = "saxophone";
        map.table = buildFingeringTable();
        map.groups = keyGroups();
        map.specials = specialFingerings();
        map.fixed = aSharpFingerings();
        map.leftHandCombo = HandCombo { zxcKeys(), zxcBaseCombo(), { zxcGSharpCombo() } };
        map.finalChecks = finalCheckChords();

        for (int note = 0; note < 128; ++note)
        {
            if (isLeftHandNote (note))
                map.leftHandNotes.push_back (note);

            if (velocityFor (note, 127) != 127)
                map.softNotes.push_back (note);
        }

        map.softVelocity = velocityFor (map.softNotes.front(), 127);
        return map;
    }
}

const FingeringMap& builtInMap()
{
    static const FingeringMap map = makeBuiltInMap();
    return map;
}

const SpecialFingering* specialFingeringFor (const FingeringMap& map, const KeySet& keys)
{
    return entryFor (map.specials, keys);
}

const ASharpFingering* aSharpFingeringFor (const FingeringMap& map, const KeySet& keys)
{
    return entryFor (map.fixed, keys);
}

bool isASharpSplit (const FingeringMap& map, const KeySet& leftKeys, const KeySet& rightKeys)
{
    return std::any_of (map.fixed.begin(), map.fixed.end(), [&] (const ASharpFingering& f) {
        return keysIn (f.keys, map.groups.leftHandKeySet) == leftKeys
            && keysIn (f.keys, map.groups.rightHandKeySet) == rightKeys;
    });
}

const RuleChord* leftHandComboFor (const FingeringMap& map, const KeySet& keys, const KeySet& rightKeys)
{
    if (! map.leftHandCombo.has_value())
        return nullptr;

    const auto& combo = *map.leftHandCombo;

    if (! rightKeys.empty() || ! isSubsetOf (combo.keys, keys))
        return nullptr;

    if (const auto* exact = entryFor (combo.exact, keys))
        return exact;

    return &combo.base;
}

const RuleChord* finalCheckFor (const FingeringMap& map, const KeySet& keys)
{
    return entryFor (map.finalChecks, keys);
}

bool isLeftHandNote (const FingeringMap& map, int note)
{
    return contains (map.leftHandNotes, note);
}

int velocityFor (const FingeringMap& map, int note, int otherNotesVelocity)
{
    return contains (map.softNotes, note) ? map.softVelocity : otherNotesVelocity;
}

} // namespace quill::fingering
