// Map files the player writes: what a small one reads as, and a table of broken files, each
// refused with its line and reason while the map that played keeps playing.

#include "TestSupport.h"

#include "core/fingering/MapFile.h"
#include "core/fingering/ShippedMaps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quill
{
using test::keys;

namespace
{
    const std::string header = "name = \"Mine\"\ninstrument = \"saxophone\"\n";

    std::string withChords (const std::string& chords)
    {
        return header + "[chords]\n" + chords;
    }

    std::string defaultText()
    {
        return std::string (fingering::shippedMapTexts().front().text);
    }
}

TEST (MapFile, ASmallMapTakesTheKeyboardAndLinesOfItsOwn)
{
    const auto reading = fingering::parseFingeringMap (header + "[chords]\n"
                                                       "\"f d s\" = \"g3\"  # any order, a note name\n"
                                                       "\"d f\" = 69\n"
                                                       "\"space\" = \"Db3\"\n"
                                                       "[[special]]\n"
                                                       "keys = \"j k\"\n"
                                                       "note = \"bb3\"\n",
                                                       "mine.toml");
    ASSERT_TRUE (reading.ok()) << reading.error.message();
    const auto& map = *reading.map;

    EXPECT_EQ (map.name, "Mine");
    EXPECT_EQ (map.table, (FingeringTable { { keys ("d f s"), 67 }, { keys ("d f"), 69 }, { keys ("space"), 61 } }));
    EXPECT_EQ (map.groups, keyGroups()); // no [keys]: the keyboard's own hands and rows
    ASSERT_EQ (map.specials.size(), 1u);
    EXPECT_EQ (map.specials[0].note, 70);
    EXPECT_EQ (map.specials[0].matchedLine, "Matched special fingering (j+k) = 70");
    EXPECT_TRUE (map.fixed.empty());
    EXPECT_FALSE (map.leftHandCombo.has_value());
    EXPECT_TRUE (map.softNotes.empty());

    // It plays: the chord, the special fingering, and nothing for a chord it does not list.
    test::Rig rig;
    ASSERT_EQ (rig.instrument.useFingeringMapFile (header + "[chords]\n\"f d s\" = 67\n\"a\" = 50\n", "mine.toml"), std::nullopt);
    EXPECT_TRUE (rig.log.contains ("Fingering map: Mine"));
    EXPECT_EQ (rig.instrument.fingeringMap().name, "Mine");
    rig.press ("fds");
    rig.advance (200);
    EXPECT_EQ (rig.instrument.sounding.currentNote(), 67);
    rig.release ("fds");
    rig.advance (500);
    rig.press ("a");
    rig.advance (200);
    EXPECT_EQ (rig.instrument.sounding.currentNote(), 50);
}

TEST (MapFile, BrokenFilesAreRefusedWithLineAndReasonAndChangeNothing)
{
    const auto twentyKeys = "\"a s d f w e r t z x c 4 i o p [ ] j k l\" = 60\n";
    const auto full = defaultText();
    const auto truncated = full.substr (0, full.find ("\"d f j\"") + 4); // inside a quoted chord

    struct Case
    {
        const char* what;
        std::string text;
        int line;
        std::string reason; ///< a part of the reason
    };

    const Case cases[] = {
        { "does not parse", header + "[chords\n\"a\" = 60\n", 3, "not a valid map file" },
        { "unknown key", withChords ("\"a s\" = 60\n\"a \xc3\xbc\" = 61\n"), 5, "unknown key '\xc3\xbc'" },
        { "an octave key in a chord", withChords ("\"b d\" = 60\n"), 4, "unknown key 'b' in chord 'b d': it is an octave key" },
        { "no key name", withChords ("\"as\" = 60\n"), 4, "'as' in chord 'as' is no key name" },
        { "upper case", withChords ("\"A\" = 60\n"), 4, "is no key name" },
        { "note above 127", withChords ("\"a\" = 60\n\"s\" = 128\n"), 5, "note 128 of chord 's' is outside 0-127" },
        { "note below 0", withChords ("\"a\" = -1\n"), 4, "note -1 of chord 'a' is outside 0-127" },
        { "note name out of range", withChords ("\"a\" = \"c9\"\n"), 4, "(132) of chord 'a' is outside 0-127" },
        { "no note name", withChords ("\"a\" = \"h2\"\n"), 4, "'h2' is no note name" },
        { "note of the wrong kind", withChords ("\"a\" = 6.5\n"), 4, "must be a number 0-127" },
        { "chord mapped twice", withChords ("\"a s\" = 60\n\"d\" = 62\n\"s a\" = 61\n"), 6, "chord 's a' is mapped twice (first on line 4)" },
        { "chord written twice", withChords ("\"a s\" = 60\n\"a s\" = 61\n"), 5, "written twice" },
        { "key twice in a chord", withChords ("\"a a\" = 60\n"), 4, "key 'a' twice" },
        { "a chord of 20 keys", withChords (twentyKeys), 4, "holds 20 keys: a chord holds at most 10" },
        { "empty chord", withChords ("\"  \" = 60\n"), 4, "holds no key" },
        { "no chords", header + "[chords]\n", 3, "[chords] holds no chord" },
        { "chords missing", header, 1, "needs 'chords'" },
        { "name missing", "[chords]\n\"a\" = 60\n", 1, "needs 'name'" },
        { "unknown setting", header + "octave = 2\n[chords]\n\"a\" = 60\n", 3, "unknown setting 'octave' in the file" },
        { "unknown setting in a section", withChords ("\"a\" = 60\n[[special]]\nkeys = \"a\"\nnote = 60\nlin = \"x\"\n"), 8,
          "unknown setting 'lin' in [[special]]" },
        { "key in both hands", header + "[keys]\nleft_home = \"a s d f\"\nleft_top = \"w e r t i\"\n[chords]\n\"a\" = 60\n", 5,
          "key 'i' is in both keys.left_top and keys.right_top" },
        { "an octave key in a hand", header + "[keys]\nleft_home = \"a s d f g\"\n[chords]\n\"a\" = 60\n", 4,
          "key 'g' is in both keys.left_home and keys.octave_down" },
        { "a key the instrument keeps", header + "[keys]\nleft_top = \"q w e r\"\n[chords]\n\"w\" = 60\n", 4,
          "key 'q' in keys.left_top is kept for the instrument's own use" },
        { "truncated", truncated, (int) std::count (truncated.begin(), truncated.end(), '\n') + 1, "not a valid map file" },
        { "huge", header + std::string (2 * 1024 * 1024, '#') + "\n[chords]\n\"a\" = 60\n", 0, "too large for a map" },
        { "binary garbage", std::string ("\x7f" "ELF\x02\x01\x01\x00\x00\x00\x00", 11) + "\n\x01\x02", 1, "binary data" },
        { "invalid text", "\xff\xfe\x80\x81garbage\n", 1, "not a valid map file" },
        { "empty", " \n\n", 0, "the file is empty" },
    };

    for (const auto& c : cases)
    {
        test::Rig rig;
        const auto error = rig.instrument.useFingeringMapFile (c.text, "broken.toml");

        ASSERT_TRUE (error.has_value()) << c.what;
        EXPECT_EQ (error->line, c.line) << c.what << ": " << error->message();
        EXPECT_NE (error->reason.find (c.reason), std::string::npos) << c.what << ": " << error->message();
        EXPECT_EQ (error->message().rfind (c.line > 0 ? "broken.toml:" + std::to_string (c.line) + ": " : "broken.toml: ", 0), 0u)
            << c.what << ": " << error->message();
        EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Fingering map not loaded: " + error->message() }) << c.what;

        // The map that played plays on.
        EXPECT_EQ (&rig.instrument.fingeringMap(), fingering::defaultMap().get()) << c.what;
        EXPECT_EQ (rig.instrument.fingeringTable, buildFingeringTable()) << c.what;
        rig.press ("asdf");
        rig.advance (200);
        EXPECT_EQ (rig.instrument.sounding.currentNote(), 68) << c.what;
    }
}

} // namespace quill

namespace quill
{

TEST (MapFile, TheReadmesExampleIsAMap)
{
    std::ifstream in (std::string (QUILL_SOURCE_DIR) + "/README.md", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const auto readme = text.str();
    const auto section = readme.find ("### Writing a map");
    ASSERT_NE (section, std::string::npos);
    const auto start = readme.find ("```toml\n", section);
    ASSERT_NE (start, std::string::npos);
    const auto end = readme.find ("```", start + 8);
    ASSERT_NE (end, std::string::npos);

    const auto reading = fingering::parseFingeringMap (readme.substr (start + 8, end - start - 8), "README.md");
    ASSERT_TRUE (reading.ok()) << reading.error.message();
    EXPECT_EQ (reading.map->name, "My whistle");
    EXPECT_EQ (reading.map->table, (FingeringTable { { keys ("d f j k l s"), 74 }, { keys ("d f s"), 79 }, { keys ("space"), 85 } }));
    EXPECT_EQ (reading.map->groups, keyGroups());
}

} // namespace quill
