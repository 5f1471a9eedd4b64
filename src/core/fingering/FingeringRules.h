#pragma once

// The fingerings that do not simply play their table entry, kept as data beside the table: the
// chord resolution (ChordNote.h) reads them, and so do the resolver's lines and modifiers.

#include "core/fingering/KeyNames.h"

#include <string>
#include <vector>

namespace quill::fingering
{

/** The entry of a list of chord rules (each with its keys) for exactly these keys; nullptr when
    none is. */
template <typename Entry>
const Entry* entryFor (const std::vector<Entry>& entries, const KeySet& keys)
{
    for (const auto& entry : entries)
        if (entry.keys == keys)
            return &entry;

    return nullptr;
}

/** A chord that sounds its own note whatever the table or the right-hand rule says, with the
    lines the resolver writes about it. */
struct SpecialFingering
{
    KeySet keys;
    int note;
    std::string exactMatchLine; ///< among the lines about a held chord, when this chord is held
    std::string mapTestName;    ///< names the chord in the "Map test" lines about every chord
    std::string matchedLine;    ///< when the base-note rules take this fingering

    bool operator== (const SpecialFingering&) const = default;
};

/** The five special fingerings, in the order their lines are written. */
const std::vector<SpecialFingering>& specialFingerings();

/** The special fingering of exactly these keys, or nullptr. */
const SpecialFingering* specialFingeringFor (const KeySet& keys);

/** A fixed A# fingering. It bypasses the table and the base-note rules and has modifiers of its
    own: the bass row lowers only the low one. */
struct ASharpFingering
{
    KeySet keys;
    int note;
    bool bassRowLowers;       ///< the bass row takes it an octave down
    std::string overrideLine; ///< written once its modifiers are applied

    bool operator== (const ASharpFingering&) const = default;
};

/** The three A# fingerings: d f j (70), r t i (82), x c n (58). */
const std::vector<ASharpFingering>& aSharpFingerings();

/** The A# fingering of exactly these keys, or nullptr. */
const ASharpFingering* aSharpFingeringFor (const KeySet& keys);

/** True when the two hands' keys are exactly an A# fingering's left-hand and right-hand parts
    (each hand's keys compared whole). */
bool isASharpSplit (const KeySet& leftKeys, const KeySet& rightKeys);

/** A chord that a rule maps to a note of its own, with the line the resolver writes. */
struct RuleChord
{
    KeySet keys;
    int note;
    std::string line;

    bool operator== (const RuleChord&) const = default;
};

/** A left hand holding z, x and c with no right-hand key plays g2, or g#2 when the chord is
    exactly z x c 4, whatever else the left hand holds. */
const KeySet& zxcKeys();
const RuleChord& zxcGSharpCombo(); ///< z x c 4: 56
const RuleChord& zxcBaseCombo();   ///< keys other than the g#2 combo: 55 (no keys of its own)

/** The z x c combo that decides a chord: nullptr when the chord does not hold z, x and c or
    holds a right-hand key. */
const RuleChord* zxcComboFor (const KeySet& keys, const KeySet& rightKeys);

/** Chords the final checks map to their note when every other rule found none: the two c#4
    fingerings r space and i o p space. */
const std::vector<RuleChord>& finalCheckChords();

/** The final-check chord of exactly these keys, or nullptr. */
const RuleChord* finalCheckFor (const KeySet& keys);

/** The left hand's notes (g2-b2, and g3-b3 but a#3): a right-hand chord taking over from one of
    them is a direct left-to-right change. */
bool isLeftHandNote (int note);

/** The velocity a note goes out at: c#3, e3 and c#4 (61, 64, 73) speak too loudly and always
    take 60; every other note takes the velocity given. */
int velocityFor (int note, int otherNotesVelocity);

} // namespace quill::fingering
