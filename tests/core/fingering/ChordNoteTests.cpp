// The chord resolution driven directly: chords -> note, name and the rule that decided, with what
// the rules found on their way (each finding is one line the resolver writes).

#include "TestSupport.h"

#include "core/fingering/ChordNote.h"

#include <gtest/gtest.h>

#include <vector>

namespace quill
{
using test::keys;
using fingering::Finding;
using fingering::Rule;

namespace
{
    using Kind = Finding::Kind;

    const FingeringTable& table()
    {
        static const auto built = buildFingeringTable();
        return built;
    }

    fingering::ChordNote resolve (const FingeringTable& t, const std::string& chord, int windowNote)
    {
        const auto k = keys (chord);
        const auto& groups = keyGroups();
        return fingering::resolveChord (t, k, keysIn (k, groups.leftHandKeySet), keysIn (k, groups.rightHandKeySet), windowNote);
    }

    /** The findings written as the resolver's lines would name them, for readable failures. */
    std::vector<std::string> findingsOf (const fingering::ChordNote& resolved)
    {
        std::vector<std::string> out;

        for (const auto& f : resolved)
        {
            switch (f.kind)
            {
                case Kind::rightHandPart:        out.push_back ("right " + std::to_string (f.note)); break;
                case Kind::rightHandPartMissing: out.push_back ("right missing"); break;
                case Kind::fullChord:            out.push_back ("full " + std::to_string (f.note)); break;
                case Kind::fullChordMissing:     out.push_back ("full missing"); break;
                case Kind::leftHandPart:         out.push_back ("left " + std::to_string (f.note)); break;
                case Kind::ruleLine:             out.push_back (f.line); break;
            }
        }

        return out;
    }
}

TEST (ChordNote, ChordsPressedFromSilence)
{
    struct Case
    {
        const char* chord;
        int note;
        const char* name;
        Rule rule;
        std::vector<std::string> findings;
    };

    const Case cases[] = {
        // One hand: the window selected the chord's own entry (left) or its right-hand part.
        { "d", 72, "c4", Rule::windowNote, {} },
        { "d f s", 67, "g3", Rule::windowNote, {} },
        { "i", 77, "f4", Rule::rightHandPart, { "right 77" } },
        { "m n space", 64, "e3", Rule::rightHandPart, { "right 64" } },

        // Both hands: the right-hand part wins over the entry the table lists for the chord.
        { "c i x", 77, "f4", Rule::rightHandPart, { "right 77" } },
        { "r space", 61, "c#3", Rule::rightHandPart, { "right 61" } },
        { "space x", 61, "c#3", Rule::rightHandPart, { "right 61" } },
        { "d f m s", 54, "f#2", Rule::rightHandPart, { "right 54" } },

        // A right-hand part that is no entry: the window's note, the chord's own entry.
        { "e p r t", 79, "g4", Rule::windowNote, { "right missing" } },
        { ". c x z", 56, "g#2", Rule::windowNote, { "right missing" } },

        // Special fingerings keep their note whatever the right-hand part says.
        { "a d f s", 68, "g#3", Rule::specialFingering, { "Matched special G# fingering (a+s+d+f) = 68" } },
        { "e r t w", 80, "g#4", Rule::specialFingering, { "Matched special G# fingering (w+e+r+t) = 80" } },
        { "i o p space", 73, "c#4", Rule::specialFingering, { "Matched special C# fingering (i+o+p+space) = 73" } },
        { "d space", 73, "c#4", Rule::specialFingering, { "Matched special C# fingering (d+space) = 73" } },
        { "a j k l", 63, "d#3", Rule::specialFingering, { "Matched special D# fingering (a+j+k+l) = 63" } },

        // The A# fingerings bypass the table and every base-note rule.
        { "d f j", 70, "a#3", Rule::aSharp, {} },
        { "i r t", 82, "a#4", Rule::aSharp, {} },
        { "c n x", 58, "a#2", Rule::aSharp, {} },

        // z x c on the left hand alone.
        { "c x z", 55, "g2", Rule::zxcCombo, { "BASE COMBO: z+x+c => G (55)" } },
        { "4 c x z", 56, "g#2", Rule::zxcCombo, { "SPECIAL COMBO: z+x+c+4 => G# (56)" } },

        // The hold switch and the octave keys are no part of a chord.
        { "d q", 72, "c4", Rule::windowNote, {} },

        // No candidate: nothing plays.
        { "", -1, "", Rule::none, {} },
        { "a", -1, "", Rule::none, {} },
        { "1 b", -1, "", Rule::none, {} },
        { "5 d", -1, "", Rule::none, {} },
        { "a c x z", -1, "", Rule::none, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chord);
        const auto resolved = fingering::resolveChordFromSilence (table(), keys (c.chord));
        EXPECT_EQ (resolved.note, c.note);
        EXPECT_EQ (resolved.name, c.name);
        EXPECT_EQ (resolved.rule, c.rule);
        EXPECT_EQ (findingsOf (resolved), c.findings);
        EXPECT_EQ (resolved.special != nullptr, c.rule == Rule::specialFingering);
        EXPECT_EQ (resolved.aSharp != nullptr, c.rule == Rule::aSharp);
    }
}

TEST (ChordNote, TheWindowsNoteDecidesWhatTheChordItselfDoesNot)
{
    // The window selects its best candidate, which may be a chord held earlier in it; -1 is a
    // window that selected nothing.
    struct Case
    {
        const char* chord;
        int windowNote;
        int note;
        Rule rule;
        std::vector<std::string> findings;
    };

    const Case cases[] = {
        { "d f", 72, 72, Rule::windowNote, {} },                      // not the chord's own 69
        { "e p r t", 81, 81, Rule::windowNote, { "right missing" } },
        { "c i x", 60, 77, Rule::rightHandPart, { "right 77" } },     // the right-hand part wins
        { "a c x z", 57, 55, Rule::zxcCombo, { "BASE COMBO: z+x+c => G (55)" } },
        { "d f j", 72, 70, Rule::aSharp, {} },
        { "a d f s", 72, 68, Rule::specialFingering, { "Matched special G# fingering (a+s+d+f) = 68" } },

        // Nothing from the window: the right-hand part, the whole chord, the left-hand part.
        { "r space", -1, 61, Rule::rightHandPart, { "right 61", "right 61" } },
        { "e p r t", -1, 79, Rule::fullChord, { "right missing", "full 79" } },
        { "d f", -1, 69, Rule::leftHandPart, { "left 69" } },
        { "5", -1, -1, Rule::none, { "full missing" } },
        { "a s", -1, -1, Rule::none, {} },
        { "p", -1, -1, Rule::none, { "right missing" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.chord) + " after " + std::to_string (c.windowNote));
        const auto resolved = resolve (table(), c.chord, c.windowNote);
        EXPECT_EQ (resolved.note, c.note);
        EXPECT_EQ (resolved.rule, c.rule);
        EXPECT_EQ (findingsOf (resolved), c.findings);
    }
}

TEST (ChordNote, FinalChecksGiveTheCSharpsWhenAnEditedTableGivesNothing)
{
    // A table may store -1: a listed entry that plays nothing.
    auto edited = table();
    edited[keys ("space")] = -1;
    edited[keys ("p")] = -1;

    {
        const auto resolved = resolve (edited, "r space", 73);
        EXPECT_EQ (resolved.note, 73);
        EXPECT_EQ (resolved.name, "c#4");
        EXPECT_EQ (resolved.rule, Rule::finalCheck);
        EXPECT_EQ (findingsOf (resolved),
                   (std::vector<std::string> { "right -1", "FINAL CHECK: C# detected with r+space fingering" }));
    }

    {
        // The same dead end on a chord no final check knows: no note.
        const auto resolved = resolve (edited, "e p r t", 79);
        EXPECT_EQ (resolved.note, -1);
        EXPECT_EQ (resolved.name, "");
        EXPECT_EQ (resolved.rule, Rule::none);
        EXPECT_EQ (findingsOf (resolved), (std::vector<std::string> { "right -1" }));
    }

    {
        // The window's note does not stand in for a listed -1.
        const auto window = fingering::windowNoteFor (edited, keys ("space"), {}, keys ("space"));
        EXPECT_EQ (window.note, -1);
        EXPECT_EQ (window.rule, Rule::none);
    }
}

TEST (ChordNote, WindowNotes)
{
    struct Case
    {
        const char* chord;
        int note;
        Rule rule;
        bool bothHandsRightPartListed;
    };

    const Case cases[] = {
        { "a d f s", 68, Rule::specialFingering, false },
        { "d f j", 70, Rule::aSharp, false },
        { "d f s", 67, Rule::fullChord, false },
        { "c i x", 55, Rule::fullChord, false },      // three keys: the chord's own entry
        { "c i x z", 77, Rule::rightHandPart, true },
        { ". c x z", 56, Rule::fullChord, false },    // "." is no entry
        { "e j r t", 65, Rule::rightHandPart, true },
        { "i o", 76, Rule::rightHandPart, false },
        { "p", -1, Rule::none, false },
        { "a", -1, Rule::none, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chord);
        const auto k = keys (c.chord);
        const auto& groups = keyGroups();
        const auto window = fingering::windowNoteFor (table(), k, keysIn (k, groups.leftHandKeySet), keysIn (k, groups.rightHandKeySet));
        EXPECT_EQ (window.note, c.note);
        EXPECT_EQ (window.rule, c.rule);
        EXPECT_EQ (window.bothHandsRightPartListed, c.bothHandsRightPartListed);
    }
}

TEST (FingeringRules, SpecialFingeringsAgreeWithTheTable)
{
    // They repeat their table entries; a change to one without the other would make the chart
    // and the window disagree about the chord.
    for (const auto& special : fingering::specialFingerings())
        EXPECT_EQ (table().at (special.keys), special.note) << keyList (special.keys);

    for (const auto& aSharp : fingering::aSharpFingerings())
        EXPECT_EQ (table().at (aSharp.keys), aSharp.note) << keyList (aSharp.keys);
}

TEST (FingeringRules, ASharpSplitsAcrossTheHands)
{
    struct Case { const char* left; const char* right; bool split; };
    const Case cases[] = {
        { "d f", "j", true }, { "r t", "i", true }, { "c x", "n", true },
        { "d", "j", false }, { "d f", "j k", false }, { "c x", "m", false }, { "", "j", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fingering::isASharpSplit (keys (c.left), keys (c.right)), c.split) << c.left << " / " << c.right;
}

TEST (FingeringRules, ThreeNotesGoOutSofter)
{
    for (int note = 0; note < 128; ++note)
    {
        const bool soft = note == 61 || note == 64 || note == 73;
        EXPECT_EQ (fingering::velocityFor (note, 70), soft ? 60 : 70) << note;
        EXPECT_EQ (fingering::velocityFor (note, 127), soft ? 60 : 127) << note;
    }
}

} // namespace quill
