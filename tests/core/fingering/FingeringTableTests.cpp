#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill
{
using test::keys;

namespace
{
    struct Row
    {
        const char* keys;
        int note;
    };

    // The instrument's fingerings, written out independently of the source: keys in any order,
    // the written MIDI note.
    const Row expectedFingerings[] = {
        { "c x z", 55 },
        { "4 c x z", 56 },
        { "c x", 57 },
        { "c", 59 },
        { "x", 60 },
        { "d f s", 67 },
        { "a d f s", 68 },
        { "d f", 69 },
        { "f", 71 },
        { "d", 72 },
        { "e r t", 79 },
        { "e r t w", 80 },
        { "r t", 81 },
        { "t", 83 },
        { "r", 84 },
        { ", m n", 50 },
        { ". m n", 51 },
        { ", . m n", 51 },
        { "m n", 52 },
        { "n", 53 },
        { "m", 54 },
        { "space", 61 },
        { "j k l", 62 },
        { "; j k l", 63 },
        { "j k", 64 },
        { "m n space", 64 },
        { "j", 65 },
        { "k", 66 },
        { "i o p space", 73 },
        { "i o p", 74 },
        { "[ i o p", 75 },
        { "] i o p", 75 },
        { "i o", 76 },
        { "i", 77 },
        { "o", 78 },
        { ", c m n x z", 50 },
        { ". c m n x z", 51 },
        { ", . c m n x z", 51 },
        { "d m n", 52 },
        { "m n r", 52 },
        { "m n x", 52 },
        { "c m n x z", 52 },
        { "c n x z", 53 },
        { "c m x z", 54 },
        { "c i x", 55 },
        { "c o x", 55 },
        { "c i x z", 55 },
        { "c j x z", 55 },
        { "c k x z", 55 },
        { "c o x z", 55 },
        { "c i o x z", 55 },
        { "c j k x z", 55 },
        { ". c x z", 56 },
        { "c m x", 57 },
        { "c i o x", 57 },
        { "c n x", 58 },
        { "c m n", 59 },
        { "d f j k l s", 62 },
        { "a j k l", 63 },
        { "; d f j k l s", 63 },
        { "space x", 64 },
        { "c j k", 64 },
        { "d j k", 64 },
        { "f j k", 64 },
        { "j k r", 64 },
        { "j k x", 64 },
        { "d f j k s", 64 },
        { "d j", 65 },
        { "c j x", 65 },
        { "d f j s", 65 },
        { "d k", 66 },
        { "c k x", 66 },
        { "d f k s", 66 },
        { "d f i s", 67 },
        { "d f m s", 67 },
        { "d f n s", 67 },
        { "d f o s", 67 },
        { "d f i o s", 67 },
        { "d f m n s", 67 },
        { "d f i", 69 },
        { "d f k", 69 },
        { "d f m", 69 },
        { "d f n", 69 },
        { "d f o", 69 },
        { "d f j", 70 },
        { "f i", 71 },
        { "f o", 71 },
        { "f i o", 71 },
        { "f m n", 71 },
        { "d space", 73 },
        { "r space", 73 },
        { "e i o p r t", 74 },
        { "[ e i o p r t", 75 },
        { "] e i o p r t", 75 },
        { "c i o", 76 },
        { "d i o", 76 },
        { "i o r", 76 },
        { "i o t", 76 },
        { "i o x", 76 },
        { "e i o r t", 76 },
        { "i r", 77 },
        { "e i r t", 77 },
        { "o r", 78 },
        { "e o r t", 78 },
        { "e j r t", 79 },
        { "e k r t", 79 },
        { "e m r t", 79 },
        { "e n r t", 79 },
        { "e p r t", 79 },
        { "e j k r t", 79 },
        { "e m n r t", 79 },
        { "[ e r t", 80 },
        { "j r t", 81 },
        { "k r t", 81 },
        { "m r t", 81 },
        { "n r t", 81 },
        { "o r t", 81 },
        { "i r t", 82 },
        { "j k t", 83 },
        { "m n t", 83 },
    };
}

TEST (FingeringTable, HoldsExactlyTheListedFingerings)
{
    const auto table = buildFingeringTable();

    EXPECT_EQ (table.size(), std::size (expectedFingerings));

    for (const auto& row : expectedFingerings)
    {
        const auto found = table.find (keys (row.keys));

        if (found == table.end())
            ADD_FAILURE() << "missing: " << row.keys;
        else
            EXPECT_EQ (found->second, row.note) << row.keys;
    }
}

TEST (FingeringTable, UsesOnlyHandKeysAndNotesFromD2ToC5)
{
    const auto& g = keyGroups();
    KeySet hands = g.leftHandKeySet;
    hands.insert (g.rightHandKeySet.begin(), g.rightHandKeySet.end());

    for (const auto& [chord, note] : buildFingeringTable())
    {
        EXPECT_FALSE (chord.empty());
        EXPECT_TRUE (isSubsetOf (chord, hands)) << keyList (chord);
        EXPECT_GE (note, 50) << keyList (chord);
        EXPECT_LE (note, 84) << keyList (chord);
    }
}

TEST (FingeringTable, LookupNeedsTheExactChord)
{
    const auto table = buildFingeringTable();

    for (const char* chord : { "a d f g s", "a d f s j k l q", "", "1", "a d f s 1", "b", "h", "u",
                               "g", "v", "y", "q", "a q", "e r t w 3" })
        EXPECT_EQ (table.count (keys (chord)), 0u) << "'" << chord << "'";
}

TEST (FingeringTable, StartupSelfCheckReportsTheTwoGSharps)
{
    test::VirtualClock clock;
    test::CapturedLog log;
    test::FakePanel panel { clock };
    Instrument instrument { clock, log, panel };

    instrument.buildFingeringTableAndCheck();

    EXPECT_EQ (instrument.fingeringTable, buildFingeringTable());
    EXPECT_EQ (log.lines, (std::vector<std::string> { "STARTUP CHECK: asdf mapped to note 68",
                                                      "STARTUP CHECK: wert mapped to note 80" }));
}

TEST (FingeringTable, StartupCheckNamesAMissingGSharpAndLeavesOtherMapsAlone)
{
    auto withoutWert = buildFingeringTable();
    withoutWert.erase (keys ("e r t w"));
    const auto otherMap = std::make_shared<const fingering::FingeringMap> (fingering::builtInMap());

    const struct { const char* what; fingering::MapHandle map; FingeringTable table; std::vector<std::string> lines; } cases[] = {
        { "default map, both found", fingering::defaultMap(), buildFingeringTable(),
          { "STARTUP CHECK: asdf mapped to note 68", "STARTUP CHECK: wert mapped to note 80" } },
        { "default map, one missing", fingering::defaultMap(), withoutWert,
          { "STARTUP CHECK: asdf mapped to note 68", "STARTUP ERROR: wert not found in fingering map!" } },
        { "another map, whatever its table", otherMap, withoutWert, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fingering::startupCheckLines (c.map, c.table), c.lines) << c.what;
}

} // namespace quill
