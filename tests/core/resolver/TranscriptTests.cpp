// Whole resolutions, line by line: the diagnostic lines are part of the instrument's
// behaviour, so their text and order are checked exactly.

#include "ResolverFixture.h"

namespace quill::test
{
namespace
{

const std::string stars = [] {
    std::string s;
    for (int i = 0; i < 43; ++i)
        s += "\u2605";
    return s;
}();

std::vector<std::string> mapTests()
{
    return { "Map test: asdf should yield note 68",
             "Map test: wert should yield note 80",
             "Map test: i+o+p+space should yield note 73",
             "Map test: d+space should yield note 73",
             "Map test: a+j+k+l should yield note 63" };
}

/** Lines, with the five map tests spliced in where "MAP TESTS" stands. */
std::vector<std::string> expand (std::initializer_list<std::string> lines)
{
    std::vector<std::string> result;

    for (const auto& l : lines)
    {
        if (l == "MAP TESTS")
            for (const auto& m : mapTests())
                result.push_back (m);
        else
            result.push_back (l);
    }

    return result;
}

void expectLines (const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    EXPECT_EQ (joined (actual), joined (expected));
}

TEST (ResolverTranscript, FirstLeftHandNote)
{
    ResolverRig rig;
    rig.clock.set (1'000'000);
    rig.change ("d f");
    expectLines (rig.takeLines(), {
        "Starting dynamic fingering window at 1000000",
        "Added potential fingering: note 69 with 2 keys (priority: 200)" });

    rig.wait (30);
    rig.call();
    expectLines (rig.takeLines(), expand ({
        "Selected fingering with 2 keys, note: 69 (priority: 200)",
        "Left hand key found: d",
        "LEFT HAND ONLY NOTE - tracking time at 1000030",
        "Hand detection: hasLeftHand=1, hasValidLeftFingering=1, currentLeftHandKeys.size()=2, currentRightHandKeys.size()=0",
        "Current left hand keys: d f ",
        "Current right hand keys: ",
        "Timing: lastLeftHandOnlyTime=1000030, lastRightHandOnlyTime=0, diff=L2R possible",
        "Current chord keys: d f ",
        "DEBUG - Exact chord key set: {\"d\", \"f\", }",
        "MAP TESTS",
        "Transition state: R2L=inactive, L2R=inactive, validLeftHand=1, validRightHand=0",
        "Global octave shift: 0, Final note: 69",
        "Using consistent latency for all notes: 30ms",
        "Direct hand transition detected - using consistent latency",
        "Queuing new note 69 to play in 30ms",
        "LEFT TO RIGHT TRANSITION: Note queued with consistent latency 30ms",
        "Queuing note 69 to play in 30ms" }));
}

TEST (ResolverTranscript, RightHandLegatoChange)
{
    ResolverRig rig;
    rig.clock.set (1'000'000);
    rig.play ("j k l");
    rig.wait (100);
    rig.log.clear();

    rig.play ("j k");
    expectLines (rig.takeLines(), expand ({
        "Starting dynamic fingering window at 1000130",
        "Added potential fingering: note 64 with 2 keys (priority: 250)",
        "Selected fingering with 2 keys, note: 64 (priority: 250)",
        "RIGHT HAND ONLY NOTE - tracking time at 1000160",
        "Hand detection: hasLeftHand=0, hasValidLeftFingering=0, currentLeftHandKeys.size()=0, currentRightHandKeys.size()=2",
        "Current left hand keys: ",
        "Current right hand keys: j k ",
        "Timing: lastLeftHandOnlyTime=0, lastRightHandOnlyTime=1000160, diff=R2L possible",
        "Authentic fingering disabled - allowing right hand without left hand",
        "Current chord keys: j k ",
        "DEBUG - Exact chord key set: {\"j\", \"k\", }",
        "MAP TESTS",
        "Transition state: R2L=inactive, L2R=inactive, validLeftHand=0, validRightHand=1",
        "RIGHT HAND PRIORITY: Found note 64 for keys: j k ",
        "Global octave shift: 0, Final note: 64",
        "Scheduling legato note-off for: 62 with 15ms fixed overlap for legato effect",
        "Using consistent latency for all notes: 30ms",
        "Direct hand transition detected - using consistent latency",
        "DIRECT LEGATO TRANSITION: From note 62 to note 64",
        "Queuing new note 64 to play in 30ms",
        "RIGHT TO LEFT TRANSITION: Note queued with consistent latency 30ms",
        "Queuing note 64 to play in 30ms" }));
}

TEST (ResolverTranscript, RightToLeftPivot)
{
    ResolverRig rig;
    rig.clock.set (1'000'000);
    rig.play ("i");
    rig.wait (70);
    rig.log.clear();

    rig.play ("d f i");
    expectLines (rig.takeLines(), expand ({
        "Starting dynamic fingering window at 1000100",
        "Added potential fingering: note 69 with 3 keys (priority: 375)",
        "Selected fingering with 3 keys, note: 69 (priority: 375)",
        "Left hand key found: d",
        "Hand detection: hasLeftHand=1, hasValidLeftFingering=1, currentLeftHandKeys.size()=2, currentRightHandKeys.size()=1",
        "Current left hand keys: d f ",
        "Current right hand keys: i ",
        "Timing: lastLeftHandOnlyTime=0, lastRightHandOnlyTime=1000030, diff=R2L possible",
        "RIGHT-TO-LEFT TRANSITION STARTED (more recent right hand activity)",
        "Current chord keys: d f i ",
        "DEBUG - Exact chord key set: {\"d\", \"f\", \"i\", }",
        "MAP TESTS",
        "Transition state: R2L=active, L2R=inactive, validLeftHand=1, validRightHand=1",
        "=== R2L PIVOT DIAGNOSTICS ===",
        "Right hand keys: i ",
        "Left hand keys: d f ",
        "Last right-hand-only time: 1000030",
        "Last left-hand-only time: 0",
        "canPivotRightToLeft result: ALLOWED",
        "Transition direction: Right-to-Left",
        "=========================",
        stars,
        "\u2605\u2605\u2605 RIGHT-TO-LEFT TRANSITION: Using left hand note 69 \u2605\u2605\u2605",
        stars,
        "Global octave shift: 0, Final note: 69",
        "Scheduling legato note-off for: 77 with 15ms fixed overlap for legato effect",
        "Using consistent latency for all notes: 30ms",
        "Standard note - using consistent latency",
        "DIRECT LEGATO TRANSITION: From note 77 to note 69",
        "Queuing new note 69 to play in 30ms",
        "NOTE QUEUED: With consistent latency 30ms",
        "Queuing note 69 to play in 30ms" }));
}

TEST (ResolverTranscript, LowASharpWithAltoBassRowAndTemporaryOctaveDown)
{
    ResolverRig rig;
    rig.clock.set (1'000'000);
    rig.in().settings.transposition = Transposition::ebAlto();
    rig.in().settings.bassRowMode = true;

    rig.play ("c n x y");
    expectLines (rig.takeLines(), expand ({
        "FOUND TEMP OCTAVE DOWN KEY: y",
        "Starting dynamic fingering window at 1000000",
        "Added potential fingering: note 58 with 3 keys (priority: 375)",
        "FOUND TEMP OCTAVE DOWN KEY: y",
        "Selected fingering with 3 keys, note: 58 (priority: 375)",
        "Left hand key found: c",
        "Hand detection: hasLeftHand=1, hasValidLeftFingering=1, currentLeftHandKeys.size()=2, currentRightHandKeys.size()=1",
        "Current left hand keys: c x ",
        "Current right hand keys: n ",
        "Timing: lastLeftHandOnlyTime=0, lastRightHandOnlyTime=0, diff=L2R possible",
        "Current chord keys: c n x ",
        "DEBUG - Exact chord key set: {\"c\", \"n\", \"x\", }",
        "MAP TESTS",
        "Transition state: R2L=inactive, L2R=inactive, validLeftHand=1, validRightHand=1",
        "[KEY TRANSPOSITION] Applied to A# (3 semitones)",
        "[BASS ROW MODE] Applied to A# (-12 semitones)",
        "[TEMP OCTAVE SHIFT DOWN] Applied to A#!",
        "***DIRECT A# OVERRIDE (XCN): Low octave A# (58)",
        "Final note with transposition: 37",
        "[TEMP OCTAVE SHIFT DOWN] Applied! New note = 37",
        "Global octave shift: 0, Final note: 37",
        "Using consistent latency for all notes: 30ms",
        "Right hand single key detected - using consistent latency",
        "Queuing new note 37 to play in 30ms",
        "NOTE QUEUED: With consistent latency 30ms",
        "Queuing note 37 to play in 30ms" }));
}

TEST (ResolverTranscript, SpecialFingeringAndHighDSharpDiagnostics)
{
    ResolverRig rig;
    rig.clock.set (1'000'000);
    rig.change ("a d f s");
    rig.wait (30);
    rig.log.clear();
    rig.call();
    expectLines (rig.takeLines(), expand ({
        "Selected fingering with 4 keys, note: 68 (priority: 400)",
        "Left hand key found: a",
        "LEFT HAND ONLY NOTE - tracking time at 1000030",
        "Hand detection: hasLeftHand=1, hasValidLeftFingering=1, currentLeftHandKeys.size()=4, currentRightHandKeys.size()=0",
        "Current left hand keys: a d f s ",
        "Current right hand keys: ",
        "Timing: lastLeftHandOnlyTime=1000030, lastRightHandOnlyTime=0, diff=L2R possible",
        "Current chord keys: a d f s ",
        "DEBUG - Exact chord key set: {\"a\", \"d\", \"f\", \"s\", }",
        "EXACT MATCH: Middle G# fingering (a+s+d+f)",
        "MAP TESTS",
        "Transition state: R2L=inactive, L2R=inactive, validLeftHand=1, validRightHand=0",
        "Matched special G# fingering (a+s+d+f) = 68",
        "Global octave shift: 0, Final note: 68",
        "Using consistent latency for all notes: 30ms",
        "Direct hand transition detected - using consistent latency",
        "Queuing new note 68 to play in 30ms",
        "LEFT TO RIGHT TRANSITION: Note queued with consistent latency 30ms",
        "Queuing note 68 to play in 30ms" }));

    ResolverRig other;
    other.play ("] e i o p r t");
    EXPECT_TRUE (other.log.containsInOrder ({
        "Transition state: R2L=inactive, L2R=inactive, validLeftHand=1, validRightHand=1",
        "DEBUG: Detected IOP]/ERTIOP] fingering - processing through normal pipeline",
        "DEBUG: Map lookup for IOP] fingering succeeds with note 75",
        "DEBUG: Map lookup for ERTIOP] fingering succeeds with note 75",
        "RIGHT HAND PRIORITY: Found note 75 for keys: ] i o p " })) << other.log.dump();
}

TEST (ResolverTranscript, MissingSpecialFingeringsAreReportedAndStillPlay)
{
    ResolverRig rig;
    own::fingeringTable (rig.in()).erase (keys ("a d f s"));
    own::fingeringTable (rig.in()).erase (keys ("i o p space"));
    rig.play ("a d f s");

    EXPECT_TRUE (rig.log.containsInOrder ({
        "ERROR: asdf not found in map!",
        "Map test: wert should yield note 80",
        "ERROR: i+o+p+space not found in map!",
        "Matched special G# fingering (a+s+d+f) = 68" })) << rig.log.dump();
    EXPECT_EQ (rig.in().sounding.currentNote(), 68);
}

} // namespace
} // namespace quill::test
