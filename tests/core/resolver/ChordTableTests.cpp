// Every fingering of the table, pressed from nothing and held past the window: the note that
// results, with and without the pitch modifiers.
//
// The expected notes are written from the resolution rules, not from the table: a chord with
// right-hand keys sounds its right-hand part when that part is a fingering of its own; the
// special fingerings (a s d f, w e r t, i o p space, d space, a j k l) and the three A#
// fingerings (d f j, i r t, c n x) sound their fixed notes; every other chord sounds its own
// entry. So "c i x" (listed as 55) sounds 77, the note of "i".

#include "ResolverFixture.h"

#include "core/fingering/ChordNote.h"

namespace quill::test
{
namespace
{

enum class Path { main, aSharp };

struct ChordCase
{
    const char* keys;
    int listed;   ///< the note the table lists for the chord
    int sounds;   ///< the note the rules give, before any modifier
    Path path = Path::main;
};

// clang-format off
const ChordCase allChords[] = {
    // Left hand only: each sounds its own entry (a d f s and e r t w are also special fingerings;
    // c x z and 4 c x z are the z+x+c combinations).
    { "c x z", 55, 55 }, { "4 c x z", 56, 56 }, { "c x", 57, 57 }, { "c", 59, 59 }, { "x", 60, 60 },
    { "d f s", 67, 67 }, { "a d f s", 68, 68 }, { "d f", 69, 69 }, { "f", 71, 71 }, { "d", 72, 72 },
    { "e r t", 79, 79 }, { "e r t w", 80, 80 }, { "r t", 81, 81 }, { "t", 83, 83 }, { "r", 84, 84 },

    // Right hand only: each is its own right-hand part.
    { ", m n", 50, 50 }, { ". m n", 51, 51 }, { ", . m n", 51, 51 }, { "m n", 52, 52 }, { "n", 53, 53 },
    { "m", 54, 54 }, { "space", 61, 61 }, { "j k l", 62, 62 }, { "; j k l", 63, 63 }, { "j k", 64, 64 },
    { "m n space", 64, 64 }, { "j", 65, 65 }, { "k", 66, 66 }, { "i o p space", 73, 73 }, { "i o p", 74, 74 },
    { "[ i o p", 75, 75 }, { "] i o p", 75, 75 }, { "i o", 76, 76 }, { "i", 77, 77 }, { "o", 78, 78 },

    // Both hands: the right-hand part wins when it is an entry of its own.
    { ", c m n x z", 50, 50 },   // , m n
    { ". c m n x z", 51, 51 },   // . m n
    { ", . c m n x z", 51, 51 }, // , . m n
    { "d m n", 52, 52 },         // m n
    { "m n r", 52, 52 },
    { "m n x", 52, 52 },
    { "c m n x z", 52, 52 },
    { "c n x z", 53, 53 },       // n
    { "c m x z", 54, 54 },       // m
    { "c i x", 55, 77 },         // i
    { "c o x", 55, 78 },         // o
    { "c i x z", 55, 77 },
    { "c j x z", 55, 65 },       // j
    { "c k x z", 55, 66 },       // k
    { "c o x z", 55, 78 },
    { "c i o x z", 55, 76 },     // i o
    { "c j k x z", 55, 64 },     // j k
    { ". c x z", 56, 56 },       // "." alone is no entry: the whole chord
    { "c m x", 57, 54 },
    { "c i o x", 57, 76 },
    { "c n x", 58, 58, Path::aSharp },
    { "c m n", 59, 52 },
    { "d f j k l s", 62, 62 },   // j k l
    { "a j k l", 63, 63 },       // special D#, although j k l alone is 62
    { "; d f j k l s", 63, 63 }, // ; j k l
    { "space x", 64, 61 },       // space
    { "c j k", 64, 64 },
    { "d j k", 64, 64 },
    { "f j k", 64, 64 },
    { "j k r", 64, 64 },
    { "j k x", 64, 64 },
    { "d f j k s", 64, 64 },
    { "d j", 65, 65 },
    { "c j x", 65, 65 },
    { "d f j s", 65, 65 },
    { "d k", 66, 66 },
    { "c k x", 66, 66 },
    { "d f k s", 66, 66 },
    { "d f i s", 67, 77 },
    { "d f m s", 67, 54 },
    { "d f n s", 67, 53 },
    { "d f o s", 67, 78 },
    { "d f i o s", 67, 76 },
    { "d f m n s", 67, 52 },
    { "d f i", 69, 77 },
    { "d f k", 69, 66 },
    { "d f m", 69, 54 },
    { "d f n", 69, 53 },
    { "d f o", 69, 78 },
    { "d f j", 70, 70, Path::aSharp },
    { "f i", 71, 77 },
    { "f o", 71, 78 },
    { "f i o", 71, 76 },
    { "f m n", 71, 52 },
    { "d space", 73, 73 },       // special C#, although space alone is 61
    { "r space", 73, 61 },       // space: the right-hand part is found first
    { "e i o p r t", 74, 74 },   // i o p
    { "[ e i o p r t", 75, 75 }, // [ i o p
    { "] e i o p r t", 75, 75 }, // ] i o p
    { "c i o", 76, 76 },
    { "d i o", 76, 76 },
    { "i o r", 76, 76 },
    { "i o t", 76, 76 },
    { "i o x", 76, 76 },
    { "e i o r t", 76, 76 },
    { "i r", 77, 77 },
    { "e i r t", 77, 77 },
    { "o r", 78, 78 },
    { "e o r t", 78, 78 },
    { "e j r t", 79, 65 },
    { "e k r t", 79, 66 },
    { "e m r t", 79, 54 },
    { "e n r t", 79, 53 },
    { "e p r t", 79, 79 },       // "p" alone is no entry: the whole chord
    { "e j k r t", 79, 64 },
    { "e m n r t", 79, 52 },
    { "[ e r t", 80, 80 },       // "[" alone is no entry
    { "j r t", 81, 65 },
    { "k r t", 81, 66 },
    { "m r t", 81, 54 },
    { "n r t", 81, 53 },
    { "o r t", 81, 78 },
    { "i r t", 82, 82, Path::aSharp },
    { "j k t", 83, 64 },
    { "m n t", 83, 52 },
};
// clang-format on

struct Modifiers
{
    const char* name;
    int keyTransposition = 0;
    bool alto = false;
    bool tenor = false;
    bool bassRow = false;
    int globalOctave = 0;
    const char* extraKeys = ""; ///< temporary octave keys held with the chord
    int temporary = 0;          ///< what those keys add
};

const Modifiers settings[] = {
    { "none" },
    { "alto", 3, true },
    { "tenor", 10, false, true },
    { "bassRow", 0, false, false, true },
    { "octaveUp", 0, false, false, false, 1 },
    { "octaveDown", 0, false, false, false, -1 },
    { "tempUp", 0, false, false, false, 0, " b", 12 },
    { "tempDown", 0, false, false, false, 0, " y", -12 },
    { "tempUpAndDown", 0, false, false, false, 0, " h g", 0 },
    { "tenorBassOctaveUpTempUp", 10, false, true, true, 1, " u", 12 },
    { "altoOctaveDownTempDown", 3, true, false, false, -1, " v", -12 },
};

bool playedOnBottomRows (const KeySet& chord)
{
    const KeySet bottomRows { "z", "x", "c", "4", "n", "m", ",", "." };

    for (const auto& key : chord)
        if (bottomRows.count (key) == 0)
            return false;

    return true;
}

int expectedFinal (const ChordCase& c, const Modifiers& m)
{
    int note = c.sounds + m.keyTransposition;

    // The bass row lowers a chord played entirely on the bottom rows; of the A# fingerings only
    // c n x qualifies, and it is the one the A# path lowers.
    if (m.bassRow && playedOnBottomRows (keys (c.keys)))
        note -= 12;

    return note + 12 * m.globalOctave + m.temporary;
}

TEST (ResolverChordTable, TableHasTheListedNotes)
{
    ResolverRig rig;
    ASSERT_EQ (std::size (allChords), 120u);

    for (const auto& c : allChords)
    {
        auto it = rig.in().fingeringTable.find (keys (c.keys));
        ASSERT_NE (it, rig.in().fingeringTable.end()) << c.keys;
        EXPECT_EQ (it->second, c.listed) << c.keys;
    }
}

TEST (ResolverChordTable, EveryFingeringPressedFromNothingSoundsTheRuleNote)
{
    for (const auto& m : settings)
    {
        for (const auto& c : allChords)
        {
            ResolverRig rig;
            auto& in = rig.in();
            in.settings.transposition = Transposition (m.keyTransposition);
            ASSERT_EQ (in.settings.transposition.isEbAlto(), m.alto);
            ASSERT_EQ (in.settings.transposition.isBbTenor(), m.tenor);
            in.settings.bassRowMode = m.bassRow;
            own::heldKeys (in).setGlobalOctaveShift (m.globalOctave);

            rig.play (std::string (c.keys) + m.extraKeys);

            const int expected = expectedFinal (c, m);
            SCOPED_TRACE (std::string (m.name) + " / " + c.keys);
            EXPECT_EQ (in.sounding.currentNote(), expected) << rig.log.dump();
            EXPECT_EQ (in.sounding.currentNoteName(), Instrument::noteNameFor (expected));
            EXPECT_TRUE (in.scheduler.hasQueuedNoteOn());
            EXPECT_EQ (in.scheduler.queuedNote(), expected);
            EXPECT_EQ (in.resolver.stableFingering(), keys (std::string (c.keys) + m.extraKeys));
            EXPECT_TRUE (rig.log.contains ("Queuing note " + std::to_string (expected) + " to play in 30ms"));

            // The A# fingerings announce themselves; nothing else does.
            const bool aSharpLine = ! rig.log.linesStartingWith ("***DIRECT A# OVERRIDE").empty();
            EXPECT_EQ (aSharpLine, c.path == Path::aSharp);
        }
    }
}

TEST (ResolverChordTable, TheChordResolutionGivesEveryFingeringItsRuleNote)
{
    ResolverRig rig;

    for (const auto& c : allChords)
    {
        const auto resolved = fingering::resolveChordFromSilence (rig.in().fingeringTable, keys (c.keys));
        EXPECT_EQ (resolved.note, c.sounds) << c.keys;
        EXPECT_EQ (resolved.name, Instrument::noteNameFor (c.sounds)) << c.keys;
        EXPECT_EQ (resolved.rule == fingering::Rule::aSharp, c.path == Path::aSharp) << c.keys;
    }
}

TEST (ResolverChordTable, ZxcCombinationsAndSpecialFingeringsWriteTheirLines)
{
    struct Case { const char* keys; const char* line; };
    const Case cases[] = {
        { "c x z", "BASE COMBO: z+x+c => G (55)" },
        { "4 c x z", "SPECIAL COMBO: z+x+c+4 => G# (56)" },
        { "a d f s", "Matched special G# fingering (a+s+d+f) = 68" },
        { "e r t w", "Matched special G# fingering (w+e+r+t) = 80" },
        { "i o p space", "Matched special C# fingering (i+o+p+space) = 73" },
        { "d space", "Matched special C# fingering (d+space) = 73" },
        { "a j k l", "Matched special D# fingering (a+j+k+l) = 63" },
        { "c i x", "RIGHT HAND PRIORITY: Found note 77 for keys: i " },
        { ". c x z", "No mapping found for right hand keys" },
        { "d f", "Left hand key found: d" },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        rig.play (c.keys);
        EXPECT_TRUE (rig.log.contains (c.line)) << c.keys << "\n" << rig.log.dump();
    }
}

} // namespace
} // namespace quill::test
