// The maps that come with the program: each parses, each chord of its table plays its note from
// silence, its notes cover its range with none missing, and its octave keys move a note an
// octave on a real instrument.

#include "TestSupport.h"

#include "core/fingering/ChordNote.h"
#include "core/fingering/FingeringChart.h"
#include "core/fingering/ShippedMaps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quill
{
using test::keys;

namespace
{
    struct Fingering
    {
        const char* chord;
        int note;
    };

    struct ShippedCase
    {
        const char* id;
        const char* name;
        int lowest, highest;          ///< the table's range: every note between is played
        const char* octaveUp;
        const char* octaveDown;
        std::vector<Fingering> known; ///< fingerings a player of the instrument knows
    };

    const std::vector<ShippedCase>& cases()
    {
        static const std::vector<ShippedCase> all {
            // The half holes (the key above a hole's key) and the cross-fingerings beside them.
            { "tin-whistle", "Tin whistle", 74, 86, "space", "",
              { { "f d s j k l", 74 }, { "f d s j k o", 75 }, { "f d s j k", 76 }, { "f d s j i", 77 }, { "f d s k l", 77 },
                { "f d s j", 78 }, { "f d s", 79 }, { "f d w", 80 }, { "f d j k", 80 }, { "f d", 81 }, { "f e", 82 },
                { "f s j k l", 82 }, { "f", 83 }, { "d s", 84 }, { "a", 85 }, { "d s j k l", 86 } } },
            { "recorder-baroque", "Recorder (baroque)", 72, 87, "b", "",
              { { "space f d s j k l ;", 72 }, { "space f d s j l ;", 77 }, { "space f d s", 79 }, { "space f s j", 82 },
                { "space d", 84 }, { "f d", 85 }, { "d", 86 } } },
            { "clarinet-boehm", "Clarinet (simplified Boehm)", 52, 84, "", "",
              { { "space f d s j k l a", 52 }, { "space f d s j k l", 55 }, { "space f d s", 60 }, { "space", 65 },
                { "r", 67 }, { "e", 69 }, { "e v", 70 }, { "space f d s j k l a v", 71 }, { "space f d s v", 79 },
                { "space v", 84 } } },
            { "wind-controller", "Wind controller", 58, 73, "b h u", "g v y",
              { { "f d s j k l ;", 60 }, { "f d s j k l", 62 }, { "f d s", 67 }, { "f d s a", 68 }, { "f j", 70 },
                { "f e", 70 }, { "f", 71 }, { "d", 72 }, { "space", 73 } } },
        };

        return all;
    }

    std::string rigKeys (const KeySet& chord)
    {
        std::string typed;

        for (const auto& name : chord)
            typed += name == "space" ? '_' : name[0];

        return typed;
    }
}

TEST (ShippedMaps, TheDefaultComesFirstAndEveryFileIsEmbedded)
{
    const auto ids = fingering::shippedMapIds();
    ASSERT_EQ (ids.size(), cases().size() + 1);
    EXPECT_EQ (ids.front(), "saxophone");

    for (const auto& shipped : fingering::shippedMapTexts())
    {
        std::ifstream in (std::string (QUILL_SOURCE_DIR) + "/data/maps/" + std::string (shipped.id) + ".toml", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ (bytes.str(), shipped.text) << shipped.id;
        EXPECT_NE (fingering::shippedMap (shipped.id), nullptr) << shipped.id;
    }

    EXPECT_EQ (fingering::shippedMap ("no-such-map"), nullptr);
    EXPECT_EQ (fingering::shippedMap ("saxophone"), fingering::defaultMap());
}

TEST (ShippedMaps, EveryChordPlaysItsNoteAndTheRangeHasNoGap)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.id);
        const auto map = fingering::shippedMap (c.id);
        ASSERT_NE (map, nullptr);
        EXPECT_EQ (map->name, c.name);
        EXPECT_EQ (map->groups.tempOctaveUpKeys, keys (c.octaveUp));
        EXPECT_EQ (map->groups.tempOctaveDownKeys, keys (c.octaveDown));

        std::set<int> played;

        for (const auto& [chord, note] : map->table)
        {
            const auto resolved = fingering::resolveChordFromSilence (*map, map->table, chord);
            EXPECT_EQ (resolved.note, note) << keyList (chord);
            played.insert (resolved.note);
        }

        for (int note = c.lowest; note <= c.highest; ++note)
            EXPECT_EQ (played.count (note), 1u) << "note " << note;

        EXPECT_EQ (*played.begin(), c.lowest);
        EXPECT_EQ (*played.rbegin(), c.highest);

        for (const auto& known : c.known)
            EXPECT_EQ (fingering::resolveChordFromSilence (*map, map->table, keys (known.chord)).note, known.note) << known.chord;

        // The chart of the map lists every note once, low to high.
        const auto chart = fingeringChart (*map);
        ASSERT_EQ (chart.size(), (std::size_t) (c.highest - c.lowest + 1));
        EXPECT_EQ (chart.front().note, c.lowest);
        EXPECT_EQ (chart.back().note, c.highest);
    }
}

TEST (ShippedMaps, AnInstrumentPlaysTheMapAndItsOctaveKeys)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.id);
        const auto map = fingering::shippedMap (c.id);
        ASSERT_NE (map, nullptr);

        for (const auto& known : c.known)
        {
            const auto chord = keys (known.chord);

            // Plain, then with each octave key held first (as a player holds an octave key).
            std::vector<std::pair<std::string, int>> ways { { "", known.note } };

            for (const auto& up : keys (c.octaveUp))
                ways.push_back ({ up, known.note + 12 });

            for (const auto& down : keys (c.octaveDown))
                ways.push_back ({ down, known.note - 12 });

            for (const auto& [octaveKey, expected] : ways)
            {
                test::Rig rig;
                rig.instrument.useFingeringMap (map);
                rig.log.clear();
                rig.instrument.buildFingeringTableAndCheck(); // as the host does after the map
                EXPECT_TRUE (rig.log.lines.empty()) << "the default map's start-up check is the default map's";
                const auto octave = octaveKey == "space" ? std::string ("_") : octaveKey;

                if (! octave.empty())
                    rig.press (octave);

                rig.press (rigKeys (chord));
                rig.advance (200);
                EXPECT_EQ (rig.instrument.sounding.currentNote(), expected) << known.chord << " with '" << octaveKey << "'";
                ASSERT_FALSE (rig.wire.messages.empty());
                EXPECT_TRUE (rig.wire.messages.back().message.isNoteOn());
                EXPECT_EQ (rig.wire.messages.back().message.data1(), expected);
            }
        }
    }
}

TEST (ShippedMaps, AWhistleFingerSlidingToItsHalfHoleKeyBendsTheNoteAndBack)
{
    // A player half covers a hole by sliding the finger from the hole's key to the key above
    // it: for a moment both are down, then the hole's key comes up. Each slide is a semitone.
    struct Slide
    {
        const char* held;  ///< the fingering before, as the rig types it
        char holeKey, halfKey;
        int before, after;
    };

    const Slide slides[] {
        { "fdsjkl", 'l', 'o', 74, 75 }, // d to d#: hole 6 half
        { "fdsjk", 'k', 'i', 76, 77 },  // e to f: hole 5 half
        { "fds", 's', 'w', 79, 80 },    // g to g#: hole 3 half
        { "fd", 'd', 'e', 81, 82 },     // a to a#: hole 2 half
    };

    const auto map = fingering::shippedMap ("tin-whistle");
    ASSERT_NE (map, nullptr);

    for (const auto& slide : slides)
    {
        SCOPED_TRACE (slide.held);
        test::Rig rig;
        rig.instrument.useFingeringMap (map);
        rig.press (slide.held);
        rig.advance (200);
        ASSERT_EQ (rig.instrument.sounding.currentNote(), slide.before);

        rig.press (std::string (1, slide.halfKey));
        rig.advance (200);
        rig.release (std::string (1, slide.holeKey));
        rig.advance (200);
        EXPECT_EQ (rig.instrument.sounding.currentNote(), slide.after);

        // And back: the hole's key down, the half-hole key up.
        rig.press (std::string (1, slide.holeKey));
        rig.advance (200);
        rig.release (std::string (1, slide.halfKey));
        rig.advance (200);
        EXPECT_EQ (rig.instrument.sounding.currentNote(), slide.before);
    }
}

} // namespace quill
