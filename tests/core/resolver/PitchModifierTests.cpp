// The modifier lines of the main and A# paths, in order, with the notes they produce.

#include "ResolverFixture.h"

#include <limits>

namespace quill::test
{
namespace
{

TEST (ResolverPitchModifiers, LinesAndNotesOfTheMainAndASharpPaths)
{
    struct Case
    {
        const char* chord;
        int transposition;
        bool bassRow;
        int octave;
        std::vector<std::string> lines; ///< every line that starts with "["
        int note;
    };

    const Case cases[] = {
        { "j k l", 3, false, 0, { "[KEY TRANSPOSITION] Applied (3 semitones)" }, 65 },
        { "c x z", 0, true, 0, { "[BASS ROW MODE] Applied (-12 semitones)" }, 43 },
        { ", m n", 0, true, 0, { "[BASS ROW MODE] Applied (-12 semitones)" }, 38 },
        { "c j k", 0, true, 0, { "[BASS ROW MODE] NOT applied - mixed rows detected (pivot)" }, 64 },
        { "m n space", 0, true, 0, { "[BASS ROW MODE] NOT applied - mixed rows detected (pivot)" }, 64 },
        { "d f", 0, true, 0, {}, 69 },
        { "c n x", 0, true, 0, { "[BASS ROW MODE] Applied to A# (-12 semitones)" }, 46 },
        { "d f j", 0, true, 0, {}, 70 },
        { "j k l b v", 0, false, 0, {}, 62 }, // up and down together cancel
        { "j k l b", 0, false, 1, { "[TEMP OCTAVE SHIFT UP] Applied!", "[TEMP OCTAVE SHIFT UP] Applied! New note = 86" }, 86 },
        { "d f y", 0, false, -1, { "[TEMP OCTAVE SHIFT DOWN] Applied!", "[TEMP OCTAVE SHIFT DOWN] Applied! New note = 45" }, 45 },
        { "d f j u", 10, false, 0,
          { "[KEY TRANSPOSITION] Applied to A# (10 semitones)", "[TEMP OCTAVE SHIFT UP] Applied to A#!",
            "[TEMP OCTAVE SHIFT UP] Applied! New note = 92" }, 92 },
        { "i r t g", 0, true, 0,
          { "[TEMP OCTAVE SHIFT DOWN] Applied to A#!", "[TEMP OCTAVE SHIFT DOWN] Applied! New note = 70" }, 70 },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        rig.in().settings.transposition = Transposition (c.transposition);
        rig.in().settings.bassRowMode = c.bassRow;
        own::heldKeys (rig.in()).setGlobalOctaveShift (c.octave);
        rig.play (c.chord);

        SCOPED_TRACE (c.chord);
        EXPECT_EQ (rig.log.linesStartingWith ("["), c.lines);
        EXPECT_EQ (rig.in().sounding.currentNote(), c.note);
        EXPECT_TRUE (rig.log.contains ("Global octave shift: " + std::to_string (c.octave) + ", Final note: " + std::to_string (c.note)));
    }
}

TEST (ResolverPitchModifiers, ASharpOverrideLinesNameTheUnmodifiedNote)
{
    struct Case { const char* chord; const char* line; };
    const Case cases[] = {
        { "d f j", "***DIRECT A# OVERRIDE (DFJ): Higher octave A# (70)" },
        { "i r t", "***DIRECT A# OVERRIDE (RTI): Highest octave A# (82)" },
        { "c n x", "***DIRECT A# OVERRIDE (XCN): Low octave A# (58)" },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        rig.in().settings.transposition = Transposition (5);
        rig.play (c.chord);
        const int expected = rig.in().sounding.currentNote();
        EXPECT_TRUE (rig.log.containsInOrder ({ c.line, "Final note with transposition: " + std::to_string (expected) }))
            << rig.log.dump();
    }
}

TEST (ResolverPitchModifiers, ASharpFingeringsIgnoreWhatTheTableSays)
{
    ResolverRig rig;
    own::fingeringTable (rig.in()).erase (keys ("d f j"));
    own::fingeringTable (rig.in())[keys ("j")] = 40;
    rig.play ("d f j");
    EXPECT_EQ (rig.in().sounding.currentNote(), 70);
}

TEST (ResolverNoteNames, PitchClassAndOctave)
{
    struct Case { int note; const char* name; };
    const Case cases[] = {
        { 60, "c3" }, { 61, "c#3" }, { 69, "a3" }, { 71, "b3" }, { 12, "c-1" }, { 0, "c-2" },
        { 11, "b-2" }, { 127, "g8" }, { 14, "d-1" }, { 119, "b7" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Instrument::noteNameFor (c.note), c.name) << c.note;
}

TEST (ResolverNoteNames, NegativeNotesGiveSomeTextWithoutFailing)
{
    for (int note : { -1, -12, -13, -1000, std::numeric_limits<int>::min() })
        EXPECT_FALSE (Instrument::noteNameFor (note).empty()) << note;
}

TEST (ResolverHands, HasLeftHandKeyNamesTheFirstLeftHandKey)
{
    struct Case { const char* keys; bool found; std::vector<std::string> lines; };
    const Case cases[] = {
        { "d f j", true, { "Left hand key found: d" } },
        { "4 j x", true, { "Left hand key found: 4" } },
        { "j k space", false, {} },
        { "", false, {} },
        { "b q 1", false, {} },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        EXPECT_EQ (rig.in().hasLeftHandKey (keys (c.keys)), c.found) << c.keys;
        EXPECT_EQ (rig.log.lines, c.lines) << c.keys;
    }
}

} // namespace
} // namespace quill::test
