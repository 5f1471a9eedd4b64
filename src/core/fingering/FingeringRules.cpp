#include "core/fingering/FingeringRules.h"

#include <algorithm>

namespace quill::fingering
{

const std::vector<SpecialFingering>& specialFingerings()
{
    // The first three repeat their table entries: they keep their note even when the right-hand
    // rule or an edited table would say otherwise.
    static const std::vector<SpecialFingering> fingerings {
        { { "a", "s", "d", "f" }, 68, "EXACT MATCH: Middle G# fingering (a+s+d+f)", "asdf",
          "Matched special G# fingering (a+s+d+f) = 68" },
        { { "w", "e", "r", "t" }, 80, "EXACT MATCH: High G# fingering (w+e+r+t)", "wert",
          "Matched special G# fingering (w+e+r+t) = 80" },
        { { "i", "o", "p", "space" }, 73, "EXACT MATCH: C# fingering (i+o+p+space)", "i+o+p+space",
          "Matched special C# fingering (i+o+p+space) = 73" },
        { { "d", "space" }, 73, "EXACT MATCH: C# fingering (d+space)", "d+space",
          "Matched special C# fingering (d+space) = 73" },
        { { "a", "j", "k", "l" }, 63, "EXACT MATCH: D# fingering (a+j+k+l)", "a+j+k+l",
          "Matched special D# fingering (a+j+k+l) = 63" },
    };

    return fingerings;
}

const SpecialFingering* specialFingeringFor (const KeySet& keys)
{
    return entryFor (specialFingerings(), keys);
}

const std::vector<ASharpFingering>& aSharpFingerings()
{
    static const std::vector<ASharpFingering> fingerings {
        { { "d", "f", "j" }, 70, false, "***DIRECT A# OVERRIDE (DFJ): Higher octave A# (70)" },
        { { "r", "t", "i" }, 82, false, "***DIRECT A# OVERRIDE (RTI): Highest octave A# (82)" },
        { { "x", "c", "n" }, 58, true, "***DIRECT A# OVERRIDE (XCN): Low octave A# (58)" },
    };

    return fingerings;
}

const ASharpFingering* aSharpFingeringFor (const KeySet& keys)
{
    return entryFor (aSharpFingerings(), keys);
}

bool isASharpSplit (const KeySet& leftKeys, const KeySet& rightKeys)
{
    struct Split { KeySet left, right; };

    static const auto splits = [] {
        const auto& groups = keyGroups();
        std::vector<Split> made;

        for (const auto& f : aSharpFingerings())
            made.push_back ({ keysIn (f.keys, groups.leftHandKeySet), keysIn (f.keys, groups.rightHandKeySet) });

        return made;
    }();

    return std::any_of (splits.begin(), splits.end(),
                        [&] (const Split& s) { return s.left == leftKeys && s.right == rightKeys; });
}

const KeySet& zxcKeys()
{
    static const KeySet keys { "z", "x", "c" };
    return keys;
}

const RuleChord& zxcGSharpCombo()
{
    static const RuleChord combo { { "z", "x", "c", "4" }, 56, "SPECIAL COMBO: z+x+c+4 => G# (56)" };
    return combo;
}

const RuleChord& zxcBaseCombo()
{
    static const RuleChord combo { {}, 55, "BASE COMBO: z+x+c => G (55)" };
    return combo;
}

const RuleChord* zxcComboFor (const KeySet& keys, const KeySet& rightKeys)
{
    if (! rightKeys.empty() || ! isSubsetOf (zxcKeys(), keys))
        return nullptr;

    return keys == zxcGSharpCombo().keys ? &zxcGSharpCombo() : &zxcBaseCombo();
}

const std::vector<RuleChord>& finalCheckChords()
{
    static const std::vector<RuleChord> chords {
        { { "r", "space" }, 73, "FINAL CHECK: C# detected with r+space fingering" },
        { { "i", "o", "p", "space" }, 73, "FINAL CHECK: C# detected with i+o+p+space fingering" },
    };

    return chords;
}

const RuleChord* finalCheckFor (const KeySet& keys)
{
    return entryFor (finalCheckChords(), keys);
}

bool isLeftHandNote (int note)
{
    static const int notes[] = { 55, 56, 57, 58, 59, 67, 68, 69, 71 };
    return std::find (std::begin (notes), std::end (notes), note) != std::end (notes);
}

int velocityFor (int note, int otherNotesVelocity)
{
    return (note == 61 || note == 64 || note == 73) ? 60 : otherNotesVelocity;
}

} // namespace quill::fingering
