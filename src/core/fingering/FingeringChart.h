#pragma once

#include "core/fingering/KeyNames.h"

#include <string>
#include <vector>

namespace quill
{

namespace fingering { struct FingeringMap; }

/** One fingering of the chart: a chord of the fingering table. The note it plays is that of the
    ChartNote it belongs to, which need not be the note the table lists for the chord (the
    right-hand part of a chord is looked up first). */
struct ChartFingering
{
    KeySet keys;
    bool alternative = false; ///< another fingering of the same note is the main one
};

/** One playable note and every fingering that plays it, the main fingering first. */
struct ChartNote
{
    int note = -1;
    std::string name; ///< display name, "g#3"
    std::vector<ChartFingering> fingerings;
};

/** The note an instrument sends when the chord is pressed from silence, with no transposition,
    octave key, bass row or hold: the chord's resolution against the fingering table (ChordNote.h).
    -1 when the chord sounds nothing. */
int noteFromSilence (const KeySet& chord);

/** Every note the chords of the fingering table play from silence, low to high: a walk over the
    table that resolves each chord. Each note's
    fingerings are ordered main first: one hand before two, then fewer keys before more, then
    keyboard order. */
std::vector<ChartNote> fingeringChart();
/** The same walk over a map's table, resolved with its rules. */
std::vector<ChartNote> fingeringChart (const fingering::FingeringMap& map);

/** The chart as a Markdown table (the README holds a copy). */
std::string fingeringChartMarkdown();
std::string fingeringChartMarkdown (const fingering::FingeringMap& map);

/** The keys of the letter and digit block of a QWERTY keyboard by rows, top to bottom and left to
    right (number row, the three letter rows); the space bar, "space", lies below them. The chart
    draws its key diagrams on this grid unless the host knows the active layout. */
const std::vector<std::vector<KeyName>>& qwertyKeyRows();

/** The keys of a set in keyboard order: row by row from the number row down, left to right, the
    space bar last; keys off the grid follow in set order. */
std::vector<KeyName> inKeyboardOrder (const KeySet& keys);

/** The keys in keyboard order, separated by blanks: "a s d f", "i o p space". */
std::string fingeringText (const KeySet& keys);

} // namespace quill
