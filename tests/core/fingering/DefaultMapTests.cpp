// The default map file against the code's own fingering: read from the repository's file it says
// what buildFingeringTable and the rules say, and every chord resolves to the same note, rule and
// lines under both; an instrument playing either writes the same log and the same wire.

#include "TestSupport.h"

#include "core/fingering/ChordNote.h"
#include "core/fingering/MapFile.h"
#include "core/fingering/ShippedMaps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quill
{
namespace
{
    using fingering::FingeringMap;

    std::string readFile (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    const std::string& defaultFileText()
    {
        static const auto text = readFile (std::string (QUILL_SOURCE_DIR) + "/data/maps/saxophone.toml");
        return text;
    }

    const FingeringMap& loadedDefault()
    {
        static const auto reading = fingering::parseFingeringMap (defaultFileText(), "saxophone.toml");
        EXPECT_TRUE (reading.ok()) << reading.error.message();
        return reading.ok() ? *reading.map : fingering::builtInMap();
    }

    /** A resolution as text: note, name, rule and each finding, lines in full. */
    std::string describe (const fingering::ChordNote& resolved)
    {
        std::string text = std::to_string (resolved.note) + " " + resolved.name + " rule "
                         + std::to_string ((int) resolved.rule);

        for (const auto& f : resolved)
            text += " | " + std::to_string ((int) f.kind) + " " + std::to_string (f.note) + " " + (f.line != nullptr ? f.line : "");

        if (resolved.special != nullptr)
            text += " | special " + resolved.special->exactMatchLine + " / " + resolved.special->mapTestName;

        if (resolved.aSharp != nullptr)
            text += " | fixed " + resolved.aSharp->overrideLine + (resolved.aSharp->bassRowLowers ? " lowers" : "");

        return text;
    }

    /** Every chord of up to maxKeys of the hands' keys; and every chord made of the keys of a
        chord the table or a rule names, up to all of them, and with one key more. */
    std::vector<KeySet> chordsToWalk (const FingeringMap& map, std::size_t maxKeys)
    {
        const auto& g = map.groups;
        std::vector<KeyName> keys (g.leftHandKeySet.begin(), g.leftHandKeySet.end());
        keys.insert (keys.end(), g.rightHandKeySet.begin(), g.rightHandKeySet.end());
        std::set<KeySet> chords;
        std::vector<KeySet> layer { KeySet {} };

        for (std::size_t size = 1; size <= maxKeys; ++size)
        {
            std::vector<KeySet> next;

            for (const auto& chord : layer)
            {
                for (const auto& key : keys)
                {
                    if (! chord.empty() && key <= *chord.rbegin())
                        continue;

                    auto bigger = chord;
                    bigger.insert (key);
                    next.push_back (bigger);
                    chords.insert (bigger);
                }
            }

            layer = std::move (next);
        }

        std::vector<KeySet> named;

        for (const auto& [chord, note] : map.table)
            named.push_back (chord);

        for (const auto& s : map.specials)
            named.push_back (s.keys);

        for (const auto& f : map.fixed)
            named.push_back (f.keys);

        for (const auto& c : map.finalChecks)
            named.push_back (c.keys);

        // Every chord made of a named chord's keys, and each with one key more.
        for (const auto& chord : named)
        {
            const std::vector<KeyName> own (chord.begin(), chord.end());

            for (std::size_t mask = 1; mask < (std::size_t (1) << own.size()); ++mask)
            {
                KeySet part;

                for (std::size_t i = 0; i < own.size(); ++i)
                    if ((mask >> i) & 1)
                        part.insert (own[i]);

                chords.insert (part);
            }

            for (const auto& key : keys)
            {
                auto bigger = chord;
                bigger.insert (key);
                chords.insert (bigger);
            }
        }

        return { chords.begin(), chords.end() };
    }
}

TEST (DefaultMap, TheFileIsWhatTheProgramEmbeds)
{
    ASSERT_FALSE (defaultFileText().empty());
    ASSERT_FALSE (fingering::shippedMapTexts().empty());
    EXPECT_EQ (fingering::shippedMapTexts().front().id, "saxophone");
    EXPECT_EQ (fingering::shippedMapTexts().front().text, defaultFileText());
    EXPECT_EQ (*fingering::defaultMap(), loadedDefault());
}

TEST (DefaultMap, SaysWhatTheCodeSays)
{
    const auto& loaded = loadedDefault();
    const auto& code = fingering::builtInMap();

    EXPECT_EQ (loaded.name, "Saxophone");
    EXPECT_EQ (loaded.table, buildFingeringTable());
    EXPECT_EQ (loaded.table.size(), 120u);
    EXPECT_EQ (loaded.groups, keyGroups());
    EXPECT_EQ (loaded.specials, fingering::specialFingerings());
    EXPECT_EQ (loaded.fixed, fingering::aSharpFingerings());
    EXPECT_EQ (loaded.leftHandCombo, code.leftHandCombo);
    EXPECT_EQ (loaded.finalChecks, fingering::finalCheckChords());
    EXPECT_EQ (loaded.leftHandNotes, code.leftHandNotes);
    EXPECT_EQ (loaded.softNotes, code.softNotes);
    EXPECT_EQ (loaded.softVelocity, code.softVelocity);
    EXPECT_EQ (loaded, code);

    for (int note = 0; note < 128; ++note)
    {
        EXPECT_EQ (fingering::isLeftHandNote (loaded, note), fingering::isLeftHandNote (note)) << note;
        EXPECT_EQ (fingering::velocityFor (loaded, note, 100), fingering::velocityFor (note, 100)) << note;
    }
}

TEST (DefaultMap, EveryChordResolvesAsTheBuiltInTable)
{
    const auto& loaded = loadedDefault();
    const auto& g = keyGroups();
    const auto table = buildFingeringTable();
    const auto chords = chordsToWalk (loaded, 4);
    ASSERT_GT (chords.size(), 17000u);

    for (const auto& chord : chords)
    {
        const auto left = keysIn (chord, g.leftHandKeySet);
        const auto right = keysIn (chord, g.rightHandKeySet);
        const auto window = fingering::windowNoteFor (table, chord, left, right);
        const auto loadedWindow = fingering::windowNoteFor (loaded, loaded.table, chord, left, right);

        ASSERT_EQ (loadedWindow.note, window.note) << keyList (chord);
        ASSERT_EQ (loadedWindow.rule, window.rule) << keyList (chord);
        ASSERT_EQ (loadedWindow.bothHandsRightPartListed, window.bothHandsRightPartListed) << keyList (chord);

        // The window may have selected another chord's note, or none.
        for (const int windowNote : { window.note, -1, 67 })
            ASSERT_EQ (describe (fingering::resolveChord (loaded, loaded.table, chord, left, right, windowNote)),
                       describe (fingering::resolveChord (table, chord, left, right, windowNote)))
                << keyList (chord) << " window " << windowNote;

        ASSERT_EQ (fingering::isASharpSplit (loaded, left, right), fingering::isASharpSplit (left, right)) << keyList (chord);
    }
}

TEST (DefaultMap, AnInstrumentPlayingItWritesTheSameLinesAndWire)
{
    // One rig plays the default map (the embedded file); the other the code's map, chosen as a
    // player would choose a map. Each plays every chord of the table, and some with octave keys.
    test::Rig embedded, code;
    code.instrument.useFingeringMap (std::make_shared<const FingeringMap> (fingering::builtInMap()));
    code.log.clear();
    code.wire.messages.clear(); // the cleanup a change of map sends

    std::vector<std::string> phrases;

    for (const auto& [chord, note] : fingering::builtInMap().table)
    {
        std::string keys;

        for (const auto& name : chord)
            keys += name == "space" ? '_' : name[0];

        phrases.push_back (keys);
    }

    phrases.insert (phrases.end(), { "bdfs", "ydf", "zxc", "zxc4", "xcn", "dfj", "rti", "asdf", "jkl" });

    for (auto* rig : { &embedded, &code })
    {
        rig->pressArrow (KeyCodes::downKey); // the bass row, which lowers x c n

        for (const auto& phrase : phrases)
        {
            rig->press (phrase);
            rig->advance (120);
            rig->release (phrase);
            rig->advance (400);
        }
    }

    EXPECT_EQ (embedded.log.lines, code.log.lines);
    ASSERT_EQ (embedded.wire.messages.size(), code.wire.messages.size());

    for (std::size_t i = 0; i < embedded.wire.messages.size(); ++i)
    {
        EXPECT_EQ (embedded.wire.messages[i].time, code.wire.messages[i].time) << i;
        EXPECT_TRUE (embedded.wire.messages[i].message == code.wire.messages[i].message) << i;
    }

    EXPECT_GT (embedded.wire.messages.size(), 2 * fingering::builtInMap().table.size());
}

} // namespace quill
