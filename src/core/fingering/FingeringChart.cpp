#include "core/fingering/FingeringChart.h"

#include "core/fingering/ChordNote.h"
#include "core/fingering/FingeringMap.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace quill
{

namespace
{
    //==============================================================================
    const std::vector<std::vector<KeyName>> qwertyRows {
        { "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=" },
        { "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "[", "]" },
        { "a", "s", "d", "f", "g", "h", "j", "k", "l", ";", "'" },
        { "z", "x", "c", "v", "b", "n", "m", ",", ".", "/" },
    };

    /** (row, column) of a key on the grid; the space bar is row 4, keys off the grid row 5. */
    std::pair<int, int> gridPosition (const KeyName& key)
    {
        if (key == "space")
            return { 4, 0 };

        for (std::size_t row = 0; row < qwertyRows.size(); ++row)
        {
            const auto& keysOfRow = qwertyRows[row];
            const auto found = std::find (keysOfRow.begin(), keysOfRow.end(), key);

            if (found != keysOfRow.end())
                return { (int) row, (int) (found - keysOfRow.begin()) };
        }

        return { 5, 0 };
    }

    bool isOneHanded (const KeyGroups& groups, const KeySet& keys)
    {
        return isSubsetOf (keys, groups.leftHandKeySet) || isSubsetOf (keys, groups.rightHandKeySet);
    }

    /** Sort key of a fingering within its note: the main one is the smallest. */
    auto rank (const KeyGroups& groups, const ChartFingering& f)
    {
        return std::make_tuple (! isOneHanded (groups, f.keys), f.keys.size(), inKeyboardOrder (f.keys));
    }

    std::string markdownCode (const KeySet& keys)
    {
        // Appended piece by piece: GCC 12 warns falsely about a literal + temporary string.
        std::string code (1, '`');
        code += fingeringText (keys);
        code += '`';
        return code;
    }
}

//==============================================================================
int noteFromSilence (const KeySet& chord)
{
    static const auto table = buildFingeringTable();
    return fingering::resolveChordFromSilence (table, chord).note;
}

std::vector<ChartNote> fingeringChart()
{
    return fingeringChart (fingering::builtInMap());
}

std::vector<ChartNote> fingeringChart (const fingering::FingeringMap& map)
{
    std::map<int, ChartNote> byNote;
    const auto& table = map.table;

    // The chords come from the table; the note each sounds comes from resolving it.
    for (const auto& tableEntry : table)
    {
        const auto& keys = tableEntry.first;
        const auto played = fingering::resolveChordFromSilence (map, table, keys);

        if (played.note < 0)
            continue;

        auto& entry = byNote[played.note];
        entry.note = played.note;
        entry.name = played.name;
        entry.fingerings.push_back ({ keys, false });
    }

    std::vector<ChartNote> chart;

    for (auto& [note, entry] : byNote)
    {
        auto& fingerings = entry.fingerings;
        std::sort (fingerings.begin(), fingerings.end(),
                   [&map] (const ChartFingering& a, const ChartFingering& b) { return rank (map.groups, a) < rank (map.groups, b); });

        for (std::size_t i = 1; i < fingerings.size(); ++i)
            fingerings[i].alternative = true;

        chart.push_back (std::move (entry));
    }

    return chart;
}

std::string fingeringChartMarkdown()
{
    return fingeringChartMarkdown (fingering::builtInMap());
}

std::string fingeringChartMarkdown (const fingering::FingeringMap& map)
{
    std::string text;
    text += "| Note | MIDI | Fingering | Alternatives |\n";
    text += "|---|---|---|---|\n";

    for (const auto& entry : fingeringChart (map))
    {
        std::string alternatives;

        for (const auto& f : entry.fingerings)
            if (f.alternative)
                alternatives += (alternatives.empty() ? "" : ", ") + markdownCode (f.keys);

        text += "| " + entry.name + " | " + std::to_string (entry.note) + " | "
              + markdownCode (entry.fingerings.front().keys) + " | " + alternatives + " |\n";
    }

    return text;
}

const std::vector<std::vector<KeyName>>& qwertyKeyRows()
{
    return qwertyRows;
}

std::vector<KeyName> inKeyboardOrder (const KeySet& keys)
{
    std::vector<KeyName> ordered (keys.begin(), keys.end());
    std::stable_sort (ordered.begin(), ordered.end(),
                      [] (const KeyName& a, const KeyName& b) { return gridPosition (a) < gridPosition (b); });
    return ordered;
}

std::string fingeringText (const KeySet& keys)
{
    std::string text;

    for (const auto& key : inKeyboardOrder (keys))
        text += (text.empty() ? "" : " ") + key;

    return text;
}

} // namespace quill
