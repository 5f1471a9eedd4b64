#include "core/fingering/MapFile.h"

#include "core/fingering/ChordNote.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace quill::fingering
{

namespace
{
    /** Thrown inside the reader with the line and reason of the first fault found. */
    struct Refusal
    {
        int line;
        std::string reason;
    };

    [[noreturn]] void refuse (int line, std::string reason)
    {
        throw Refusal { line, std::move (reason) };
    }

    int lineOf (const toml::node& node)
    {
        return (int) node.source().begin.line;
    }

    std::string quoted (std::string_view text)
    {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + a temporary.
        std::string result (1, '\'');
        result += text;
        result += '\'';
        return result;
    }

    /** Keys the instrument keeps for itself: the Q hold, the latency keys, the global octave. */
    const KeySet& reservedKeys()
    {
        static const KeySet keys { "q", "1", "2", "3", "8", "9", "0" };
        return keys;
    }

    /** True for "space" and for one lower-case character (as key names are made). */
    bool isKeyName (const std::string& name)
    {
        if (name == "space")
            return true;

        if (name.empty())
            return false;

        const auto lead = (unsigned char) name[0];
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;

        if (length == 0 || name.size() != length)
            return false;

        char32_t c = length == 1 ? lead : (char32_t) (lead & (0x7f >> length));

        for (std::size_t i = 1; i < length; ++i)
        {
            const auto next = (unsigned char) name[i];

            if ((next & 0xc0) != 0x80)
                return false;

            c = (c << 6) | (next & 0x3f);
        }

        // A blank or a control character is no key a player can name; an upper-case letter is
        // written as its lower-case key.
        return c > 0x20 && c != 0x7f && keyNameForText (c) == name;
    }

    /** The keys of a text: names separated by blanks. */
    std::vector<std::string> splitKeys (std::string_view text)
    {
        std::vector<std::string> names;
        std::string current;

        for (const char c : text)
        {
            if (c == ' ' || c == '\t')
            {
                if (! current.empty())
                    names.push_back (std::move (current));

                current.clear();
            }
            else
            {
                current += c;
            }
        }

        if (! current.empty())
            names.push_back (std::move (current));

        return names;
    }

    /** Reads a note: a number 0-127, or a name such as "g#3" or "bb2" (middle C, 60, is c3). */
    int readNote (const toml::node& node, std::string_view what)
    {
        if (const auto number = node.value_exact<std::int64_t>())
        {
            if (*number < 0 || *number > 127)
                refuse (lineOf (node), "note " + std::to_string (*number) + " of " + std::string (what) + " is outside 0-127");

            return (int) *number;
        }

        const auto* text = node.as_string();

        if (text == nullptr)
            refuse (lineOf (node), "the note of " + std::string (what) + " must be a number 0-127 or a name like \"g#3\"");

        const std::string name = text->get();
        static const std::map<std::string, int> pitchClasses {
            { "c", 0 }, { "c#", 1 }, { "db", 1 }, { "d", 2 }, { "d#", 3 }, { "eb", 3 }, { "e", 4 },
            { "f", 5 }, { "f#", 6 }, { "gb", 6 }, { "g", 7 }, { "g#", 8 }, { "ab", 8 }, { "a", 9 },
            { "a#", 10 }, { "bb", 10 }, { "b", 11 },
        };

        std::size_t split = 0;

        while (split < name.size() && (std::isalpha ((unsigned char) name[split]) || name[split] == '#'))
            ++split;

        std::string pitch = name.substr (0, split);
        std::transform (pitch.begin(), pitch.end(), pitch.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        const auto octaveText = name.substr (split);
        const auto found = pitchClasses.find (pitch);
        const bool octaveIsNumber = ! octaveText.empty() && octaveText.size() <= 3
            && std::all_of (octaveText.begin() + (octaveText[0] == '-' ? 1 : 0), octaveText.end(),
                            [] (unsigned char c) { return std::isdigit (c); })
            && octaveText != "-";

        if (found == pitchClasses.end() || ! octaveIsNumber)
            refuse (lineOf (node), quoted (name) + " is no note name (a name is like \"c3\", \"g#3\" or \"bb2\"; c3 is 60)");

        const int note = (std::stoi (octaveText) + 2) * 12 + found->second;

        if (note < 0 || note > 127)
            refuse (lineOf (node), "note " + quoted (name) + " (" + std::to_string (note) + ") of " + std::string (what)
                                       + " is outside 0-127");

        return note;
    }

    std::string readText (const toml::node& node, std::string_view what)
    {
        const auto* text = node.as_string();

        if (text == nullptr)
            refuse (lineOf (node), std::string (what) + " must be a text in quotes");

        return text->get();
    }

    bool readFlag (const toml::node& node, std::string_view what)
    {
        const auto* flag = node.as_boolean();

        if (flag == nullptr)
            refuse (lineOf (node), std::string (what) + " must be true or false");

        return flag->get();
    }

    /** Names the settings a table may hold: any other is a typing error the player should see. */
    void allowOnly (const toml::table& table, std::initializer_list<std::string_view> names, std::string_view where)
    {
        for (auto&& [key, node] : table)
        {
            if (std::find (names.begin(), names.end(), key.str()) == names.end())
            {
                std::string known;

                for (const auto& name : names)
                    known += (known.empty() ? "" : ", ") + std::string (name);

                refuse (lineOf (node), "unknown setting " + quoted (key.str()) + " in " + std::string (where)
                                           + " (known: " + known + ")");
            }
        }
    }

    const toml::node& required (const toml::table& table, std::string_view name, std::string_view where, int line)
    {
        const auto* node = table.get (name);

        if (node == nullptr)
            refuse (line, std::string (where) + " needs " + quoted (name));

        return *node;
    }

    const toml::table& asTable (const toml::node& node, std::string_view what)
    {
        const auto* table = node.as_table();

        if (table == nullptr)
            refuse (lineOf (node), std::string (what) + " must be a table");

        return *table;
    }

    /** Reads the map file's parts in order; the first fault ends it. */
    class Reader
    {
    public:
        explicit Reader (const toml::table& rootTable) : root (rootTable) {}

        FingeringMap read()
        {
            allowOnly (root, { "name", "instrument", "keys", "chords", "special", "fixed", "left_hand_combo",
                               "final_check", "notes" },
                       "the file");

            map.name = readText (required (root, "name", "the file", 1), "name");
            map.instrument = root.contains ("instrument") ? readText (*root.get ("instrument"), "instrument") : std::string {};

            if (map.name.empty() || map.name.size() > 60)
                refuse (lineOf (*root.get ("name")), "the name must hold 1 to 60 characters");

            readKeys();
            readChords();
            readSpecials();
            readFixed();
            readCombo();
            readFinalChecks();
            readNotes();
            return std::move (map);
        }

    private:
        const toml::table& root;
        FingeringMap map;

        /** A key set from a text of names; with allowed, a chord of those keys. */
        KeySet readKeySet (const toml::node& node, std::string_view what, const KeySet* allowed)
        {
            return readKeySet (readText (node, what), lineOf (node), what, allowed);
        }

        KeySet readKeySet (std::string_view text, int line, std::string_view what, const KeySet* allowed)
        {
            const auto names = splitKeys (text);
            KeySet keys;

            // A chord is held by the fingers; a group of keys may be a whole keyboard row.
            if (allowed != nullptr && names.size() > maxChordKeys)
                refuse (line, std::string (what) + " holds " + std::to_string (names.size())
                                           + " keys: a chord holds at most " + std::to_string (maxChordKeys));

            for (const auto& name : names)
            {
                if (! isKeyName (name))
                    refuse (line, quoted (name) + " in " + std::string (what)
                                               + " is no key name (one lower-case character, or space)");

                if (allowed != nullptr && allowed->count (name) == 0)
                {
                    const auto& g = map.groups;
                    const bool octaveKey = g.tempOctaveUpKeys.count (name) > 0 || g.tempOctaveDownKeys.count (name) > 0;
                    refuse (line, "unknown key " + quoted (name) + " in " + std::string (what)
                                      + (octaveKey ? ": it is an octave key, in neither hand" : ": it is in neither hand"));
                }

                if (! keys.insert (name).second)
                    refuse (line, "key " + quoted (name) + " twice in " + std::string (what));
            }

            return keys;
        }

        /** A chord of the hands' keys, at least one. */
        KeySet readChord (const toml::node& node, std::string_view what)
        {
            auto keys = readKeySet (node, what, &handKeys);

            if (keys.empty())
                refuse (lineOf (node), std::string (what) + " holds no key");

            return keys;
        }

        KeySet handKeys;

        void readKeys()
        {
            const auto& builtIn = builtInMap().groups;
            auto& g = map.groups;
            g = builtIn;

            if (const auto* node = root.get ("keys"))
            {
                const auto& keys = asTable (*node, "[keys]");
                allowOnly (keys, { "left_top", "left_home", "left_bottom", "left_other", "right_top", "right_home",
                                   "right_bottom", "right_other", "octave_up", "octave_down" },
                           "[keys]");

                KeySet leftOther, rightOther { "space" };
                struct Group
                {
                    const char* name;
                    KeySet* keys;
                    int line;
                    bool given = false; ///< written in the file, not the default map's
                };
                Group groups[] = {
                    { "left_top", &g.leftTopRow, 0 }, { "left_home", &g.leftHomeRow, 0 },
                    { "left_bottom", &g.leftBottomRow, 0 }, { "left_other", &leftOther, 0 },
                    { "right_top", &g.rightTopRow, 0 }, { "right_home", &g.rightHomeRow, 0 },
                    { "right_bottom", &g.rightBottomRow, 0 }, { "right_other", &rightOther, 0 },
                    { "octave_up", &g.tempOctaveUpKeys, 0 }, { "octave_down", &g.tempOctaveDownKeys, 0 },
                };

                for (auto& group : groups)
                {
                    const auto* value = keys.get (group.name);
                    group.line = value != nullptr ? lineOf (*value) : lineOf (*node);
                    group.given = value != nullptr;

                    if (value != nullptr)
                        *group.keys = readKeySet (*value, "keys." + std::string (group.name), nullptr);
                }

                // Every key in one group only (so the hands are apart), none the instrument's own.
                std::map<KeyName, const Group*> placed;

                for (const auto& group : groups)
                {
                    for (const auto& key : *group.keys)
                    {
                        if (reservedKeys().count (key) > 0)
                            refuse (group.line, "key " + quoted (key) + " in keys." + group.name
                                                    + " is kept for the instrument's own use (q, 1 2 3, 8 9 0)");

                        // The line is that of the group the file wrote (the other may be a default).
                        if (auto [it, fresh] = placed.emplace (key, &group); ! fresh)
                            refuse (group.given ? group.line : it->second->line,
                                    "key " + quoted (key) + " is in both keys." + it->second->name + " and keys." + group.name);
                    }
                }

                g.leftHandKeySet = leftOther;
                g.rightHandKeySet = rightOther;

                for (const auto* group : { &g.leftTopRow, &g.leftHomeRow, &g.leftBottomRow })
                    g.leftHandKeySet.insert (group->begin(), group->end());

                for (const auto* group : { &g.rightTopRow, &g.rightHomeRow, &g.rightBottomRow })
                    g.rightHandKeySet.insert (group->begin(), group->end());
            }

            handKeys = g.leftHandKeySet;
            handKeys.insert (g.rightHandKeySet.begin(), g.rightHandKeySet.end());
        }

        void readChords()
        {
            const auto& node = required (root, "chords", "the file", 1);
            const auto& chords = asTable (node, "[chords]");
            std::map<KeySet, int> firstLine;

            for (auto&& [key, value] : chords)
            {
                const auto line = lineOf (value);
                const std::string what = "chord " + quoted (key.str());
                auto keys = readKeySet (key.str(), line, what, &handKeys);

                if (keys.empty())
                    refuse (line, what + " holds no key");

                if (auto [it, fresh] = firstLine.emplace (keys, line); ! fresh)
                    refuse (line, what + " is mapped twice (first on line " + std::to_string (it->second) + ")");

                map.table.emplace (std::move (keys), readNote (value, what));
            }

            if (map.table.empty())
                refuse (lineOf (node), "[chords] holds no chord");
        }

        /** Each table of an array of tables (the [[special]] form). */
        template <typename Read>
        void eachTable (std::string_view name, Read&& readOne)
        {
            const auto* node = root.get (name);

            if (node == nullptr)
                return;

            const auto* array = node->as_array();

            if (array == nullptr)
                refuse (lineOf (*node), quoted (name) + " must be written [[" + std::string (name) + "]]");

            for (const auto& element : *array)
                readOne (asTable (element, "[[" + std::string (name) + "]]"), lineOf (element));
        }

        static std::string plusList (const KeySet& keys)
        {
            std::string text;

            for (const auto& key : keys)
                text += (text.empty() ? "" : "+") + key;

            return text;
        }

        std::string lineOr (const toml::table& table, std::string_view name, std::string fallback)
        {
            if (const auto* node = table.get (name))
                return readText (*node, name);

            return fallback;
        }

        void readSpecials()
        {
            eachTable ("special", [this] (const toml::table& t, int line) {
                allowOnly (t, { "keys", "note", "held_line", "test_name", "matched_line" }, "[[special]]");
                SpecialFingering f;
                f.keys = readChord (required (t, "keys", "[[special]]", line), "[[special]] keys");
                f.note = readNote (required (t, "note", "[[special]]", line), "[[special]]");
                const auto name = plusList (f.keys);
                f.exactMatchLine = lineOr (t, "held_line", "EXACT MATCH: special fingering (" + name + ")");
                f.mapTestName = lineOr (t, "test_name", name);
                f.matchedLine = lineOr (t, "matched_line", "Matched special fingering (" + name + ") = " + std::to_string (f.note));

                if (specialFingeringFor (map, f.keys) != nullptr)
                    refuse (line, "[[special]] " + name + " is given twice");

                map.specials.push_back (std::move (f));
            });
        }

        void readFixed()
        {
            eachTable ("fixed", [this] (const toml::table& t, int line) {
                allowOnly (t, { "keys", "note", "bass_row_lowers", "line" }, "[[fixed]]");
                ASharpFingering f;
                f.keys = readChord (required (t, "keys", "[[fixed]]", line), "[[fixed]] keys");
                f.note = readNote (required (t, "note", "[[fixed]]", line), "[[fixed]]");
                f.bassRowLowers = t.contains ("bass_row_lowers") && readFlag (*t.get ("bass_row_lowers"), "bass_row_lowers");
                f.overrideLine = lineOr (t, "line", "FIXED FINGERING (" + plusList (f.keys) + "): " + std::to_string (f.note));

                if (aSharpFingeringFor (map, f.keys) != nullptr)
                    refuse (line, "[[fixed]] " + plusList (f.keys) + " is given twice");

                map.fixed.push_back (std::move (f));
            });
        }

        void readCombo()
        {
            const auto* node = root.get ("left_hand_combo");

            if (node == nullptr)
                return;

            const auto& t = asTable (*node, "[left_hand_combo]");
            const auto line = lineOf (*node);
            allowOnly (t, { "keys", "note", "line", "exact" }, "[left_hand_combo]");

            HandCombo combo;
            combo.keys = readChord (required (t, "keys", "[left_hand_combo]", line), "[left_hand_combo] keys");

            if (! isSubsetOf (combo.keys, map.groups.leftHandKeySet))
                refuse (line, "[left_hand_combo] keys must all be left-hand keys");

            combo.base.note = readNote (required (t, "note", "[left_hand_combo]", line), "[left_hand_combo]");
            combo.base.line = lineOr (t, "line", "BASE COMBO: " + plusList (combo.keys) + " => " + std::to_string (combo.base.note));

            if (const auto* exact = t.get ("exact"))
            {
                const auto* array = exact->as_array();

                if (array == nullptr)
                    refuse (lineOf (*exact), "'exact' must be written [[left_hand_combo.exact]]");

                for (const auto& element : *array)
                {
                    const auto& e = asTable (element, "[[left_hand_combo.exact]]");
                    const auto eLine = lineOf (element);
                    allowOnly (e, { "keys", "note", "line" }, "[[left_hand_combo.exact]]");
                    RuleChord chord;
                    chord.keys = readChord (required (e, "keys", "[[left_hand_combo.exact]]", eLine), "[[left_hand_combo.exact]] keys");
                    chord.note = readNote (required (e, "note", "[[left_hand_combo.exact]]", eLine), "[[left_hand_combo.exact]]");
                    chord.line = lineOr (e, "line", "SPECIAL COMBO: " + plusList (chord.keys) + " => " + std::to_string (chord.note));
                    combo.exact.push_back (std::move (chord));
                }
            }

            map.leftHandCombo = std::move (combo);
        }

        void readFinalChecks()
        {
            eachTable ("final_check", [this] (const toml::table& t, int line) {
                allowOnly (t, { "keys", "note", "line" }, "[[final_check]]");
                RuleChord chord;
                chord.keys = readChord (required (t, "keys", "[[final_check]]", line), "[[final_check]] keys");
                chord.note = readNote (required (t, "note", "[[final_check]]", line), "[[final_check]]");
                chord.line = lineOr (t, "line", "FINAL CHECK: " + plusList (chord.keys) + " => " + std::to_string (chord.note));
                map.finalChecks.push_back (std::move (chord));
            });
        }

        std::vector<int> readNoteList (const toml::node& node, std::string_view what)
        {
            const auto* array = node.as_array();

            if (array == nullptr)
                refuse (lineOf (node), std::string (what) + " must be a list of notes in [ ]");

            std::vector<int> notes;

            for (const auto& element : *array)
                notes.push_back (readNote (element, what));

            return notes;
        }

        void readNotes()
        {
            const auto* node = root.get ("notes");

            if (node == nullptr)
                return;

            const auto& t = asTable (*node, "[notes]");
            allowOnly (t, { "left_hand", "soft", "soft_velocity" }, "[notes]");

            if (const auto* value = t.get ("left_hand"))
                map.leftHandNotes = readNoteList (*value, "notes.left_hand");

            if (const auto* value = t.get ("soft"))
                map.softNotes = readNoteList (*value, "notes.soft");

            if (const auto* value = t.get ("soft_velocity"))
            {
                const auto velocity = value->value_exact<std::int64_t>();

                if (! velocity.has_value() || *velocity < 1 || *velocity > 127)
                    refuse (lineOf (*value), "notes.soft_velocity must be a number 1-127");

                map.softVelocity = (int) *velocity;
            }
        }
    };

    /** The line a byte offset lies on, counting from 1. */
    int lineAt (std::string_view bytes, std::size_t offset)
    {
        return 1 + (int) std::count (bytes.begin(), bytes.begin() + (std::ptrdiff_t) std::min (offset, bytes.size()), '\n');
    }
}

std::string MapError::message() const
{
    return line > 0 ? file + ":" + std::to_string (line) + ": " + reason : file + ": " + reason;
}

MapReading parseFingeringMap (std::string_view bytes, const std::string& fileName)
{
    const auto refused = [&fileName] (int line, std::string reason) {
        return MapReading { nullptr, MapError { fileName, line, std::move (reason) } };
    };

    if (bytes.size() > maxMapFileBytes)
        return refused (0, "the file is too large for a map (" + std::to_string (bytes.size()) + " bytes; at most "
                               + std::to_string (maxMapFileBytes) + ")");

    if (const auto nul = bytes.find ('\0'); nul != std::string_view::npos)
        return refused (lineAt (bytes, nul), "binary data (a NUL byte): this is no map file");

    if (bytes.find_first_not_of (" \t\r\n") == std::string_view::npos)
        return refused (0, "the file is empty");

    try
    {
        const auto root = toml::parse (bytes, fileName);
        return { std::make_shared<const FingeringMap> (Reader (root).read()), {} };
    }
    catch (const toml::parse_error& e)
    {
        const std::string description (e.description());

        // The parser names a repeated key in its own quoting; the player needs only the fact.
        if (description.find ("cannot redefine existing") != std::string::npos)
            return refused ((int) e.source().begin.line, "not a valid map file: a chord or setting written twice");

        return refused ((int) e.source().begin.line, "not a valid map file: " + description);
    }
    catch (const Refusal& r)
    {
        return refused (r.line, r.reason);
    }
}

} // namespace quill::fingering
