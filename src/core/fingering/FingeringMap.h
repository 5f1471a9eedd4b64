#pragma once

// A fingering map: everything that says what a chord of keys plays, as one value. The table of
// chords, the exceptions beside it (special and fixed fingerings, the left-hand combo, the final
// checks), which keys belong to each hand and row, which keys are the octave keys, and a name.
// A map is made once (from the code's own table, or parsed from a map file by MapFile.h) and
// never changed: the instrument, the chart and --fingerings resolve against it.

#include "core/fingering/FingeringRules.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quill::fingering
{

/** A left hand holding every key of keys and no right-hand key plays base's note, or the note of
    one of the exact chords when the chord is exactly one of them. */
struct HandCombo
{
    KeySet keys;
    RuleChord base; ///< its keys are empty: it stands for every other chord holding keys
    std::vector<RuleChord> exact;

    bool operator== (const HandCombo&) const = default;
};

struct FingeringMap
{
    std::string name;       ///< shown on the panel and in the chart, "Saxophone"
    std::string instrument; ///< what it is the fingering of, "saxophone"
    FingeringTable table;
    KeyGroups groups;
    std::vector<SpecialFingering> specials;
    std::vector<ASharpFingering> fixed; ///< bypass the table and the base-note rules
    std::optional<HandCombo> leftHandCombo;
    std::vector<RuleChord> finalChecks;
    std::vector<int> leftHandNotes; ///< see isLeftHandNote
    std::vector<int> softNotes;     ///< notes that always go out at softVelocity
    int softVelocity = 60;

    bool operator== (const FingeringMap&) const = default;
};

using MapHandle = std::shared_ptr<const FingeringMap>;

/** Today's fingering as the code states it: buildFingeringTable, keyGroups and the rules of
    FingeringRules.h. The default map file says the same; a test holds them together. */
const FingeringMap& builtInMap();

/** The map that plays when the player names none: the shipped default map file, embedded in the
    program. */
MapHandle defaultMap();

/** The start-up check of the map that plays: for the default map's two G# fingerings (a d f s,
    w e r t) in table, the line that says the note each plays or that it is missing. Another map
    has fingerings of its own, and its file was checked when it was read: no lines. */
std::vector<std::string> startupCheckLines (const MapHandle& map, const FingeringTable& table);

// The rules of FingeringRules.h, asked of a map.
const SpecialFingering* specialFingeringFor (const FingeringMap& map, const KeySet& keys);
const ASharpFingering* aSharpFingeringFor (const FingeringMap& map, const KeySet& keys);
bool isASharpSplit (const FingeringMap& map, const KeySet& leftKeys, const KeySet& rightKeys);
const RuleChord* leftHandComboFor (const FingeringMap& map, const KeySet& keys, const KeySet& rightKeys);
const RuleChord* finalCheckFor (const FingeringMap& map, const KeySet& keys);
bool isLeftHandNote (const FingeringMap& map, int note);
int velocityFor (const FingeringMap& map, int note, int otherNotesVelocity);

} // namespace quill::fingering
