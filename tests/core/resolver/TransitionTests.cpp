// Hand transitions and the right-to-left pivot: a left-hand fingering that lands while the
// right hand still holds its note sounds the left-hand note, within 2 x latency + 300 ms of the
// last right-hand-only note, and only when the hands share no keyboard row.

#include "ResolverFixture.h"

namespace quill::test
{
namespace
{

/** Plays the chord so that its window closes exactly at time t. */
void playClosingAt (ResolverRig& rig, std::uint32_t t, const std::string& chord)
{
    rig.clock.set (t - (std::uint32_t) rig.in().settings.latencyMs);
    rig.play (chord);
}

TEST (ResolverTransitions, RightToLeftStartsPivotsAndCompletes)
{
    ResolverRig rig;
    const std::uint32_t t0 = 2'000'000;

    playClosingAt (rig, t0, "i");
    EXPECT_EQ (rig.in().resolver.lastRightHandOnlyTime(), t0);
    EXPECT_TRUE (rig.log.contains ("RIGHT HAND ONLY NOTE - tracking time at " + std::to_string (t0)));
    EXPECT_EQ (rig.in().sounding.currentNote(), 77);
    EXPECT_EQ (rig.in().resolver.handState(), "right");

    rig.log.clear();
    playClosingAt (rig, t0 + 120, "d f i");
    EXPECT_TRUE (rig.in().resolver.rightToLeftTransitionActive());
    EXPECT_FALSE (rig.in().resolver.leftToRightTransitionActive());
    EXPECT_TRUE (rig.log.containsInOrder ({
        "RIGHT-TO-LEFT TRANSITION STARTED (more recent right hand activity)",
        "Transition state: R2L=active, L2R=inactive, validLeftHand=1, validRightHand=1",
        "canPivotRightToLeft result: ALLOWED",
        "\u2605\u2605\u2605 RIGHT-TO-LEFT TRANSITION: Using left hand note 69 \u2605\u2605\u2605" })) << rig.log.dump();
    EXPECT_EQ (rig.in().sounding.currentNote(), 69); // "i" alone would have given 77
    EXPECT_EQ (rig.in().resolver.handState(), "both");

    rig.log.clear();
    playClosingAt (rig, t0 + 300, "d f");
    EXPECT_FALSE (rig.in().resolver.rightToLeftTransitionActive());
    EXPECT_TRUE (rig.log.contains ("RIGHT-TO-LEFT TRANSITION COMPLETED"));
    EXPECT_EQ (rig.in().sounding.currentNote(), 69);
    EXPECT_TRUE (rig.log.contains ("Holding same note: 69"));
}

TEST (ResolverTransitions, PivotIsAllowedOnlyWithoutASharedRowOrAnASharpPattern)
{
    struct Case { const char* right; const char* both; bool allowed; int note; };
    const Case cases[] = {
        { "i", "d f i", true, 69 },      // top and home rows
        { "m", "d f m", true, 69 },      // bottom and home rows
        { "j k", "c j k", true, 59 },    // home and bottom rows
        { "space", "d space", true, 72 }, // space is in no row; the pivot comes before d+space
        { "k", "d f k", false, 66 },     // both hands on the home row: right-hand priority
        { "o", "o r", false, 78 },       // both on the top row
        { "m n", "m n x", false, 52 },   // both on the bottom row
        { "j", "d f j", false, 70 },     // A# pattern: the A# fingering
        { "i", "i r t", false, 82 },
        { "n", "c n x", false, 58 },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        const std::uint32_t t0 = 2'000'000;
        playClosingAt (rig, t0, c.right);
        rig.log.clear();
        playClosingAt (rig, t0 + 100, c.both);

        SCOPED_TRACE (c.both);
        EXPECT_TRUE (rig.log.contains ("RIGHT-TO-LEFT TRANSITION STARTED (more recent right hand activity)")) << rig.log.dump();
        EXPECT_TRUE (rig.log.contains (std::string ("canPivotRightToLeft result: ") + (c.allowed ? "ALLOWED" : "BLOCKED")));
        EXPECT_EQ (rig.log.contains ("Right-to-left pivot BLOCKED by row restrictions or special fingering rules"), ! c.allowed);
        EXPECT_EQ (rig.in().sounding.currentNote(), c.note);
    }
}

TEST (ResolverTransitions, PivotNoteFollowsAltoTenorAndTheGlobalOctaveOnly)
{
    struct Case { bool alto; bool tenor; int transposition; bool bass; int octave; int note; };
    const Case cases[] = {
        { false, false, 0, false, 0, 59 },
        { true, false, 3, false, 0, 62 },
        { false, true, 10, false, 0, 57 },  // the main path would add 10
        { false, false, 5, false, 0, 59 },  // a key chosen in the list is ignored here
        { false, false, 0, true, 0, 59 },   // no bass row on this path
        { true, false, 3, false, 1, 74 },
        { false, true, 10, false, -1, 45 },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        auto& in = rig.in();
        in.settings.transposition = Transposition (c.transposition);
        ASSERT_EQ (in.settings.transposition.isEbAlto(), c.alto);
        ASSERT_EQ (in.settings.transposition.isBbTenor(), c.tenor);
        in.settings.bassRowMode = c.bass;
        own::heldKeys (in).setGlobalOctaveShift (c.octave);

        playClosingAt (rig, 2'000'000, "j k");
        rig.log.clear();
        playClosingAt (rig, 2'000'100, "c j k b"); // the temporary key is ignored too

        EXPECT_EQ (in.sounding.currentNote(), c.note) << rig.log.dump();
        EXPECT_TRUE (rig.log.linesStartingWith ("[KEY TRANSPOSITION]").empty());
        EXPECT_TRUE (rig.log.linesStartingWith ("[BASS ROW MODE]").empty());
        EXPECT_FALSE (rig.log.contains ("[TEMP OCTAVE SHIFT UP] Applied!"));
    }
}

TEST (ResolverTransitions, RightToLeftStartsOnlyWithinTwiceTheLatencyPlus300)
{
    struct Case { int latency; std::uint32_t after; bool starts; };
    const Case cases[] = {
        { 30, 359, true }, { 30, 360, false }, { 50, 399, true }, { 50, 400, false }, { 10, 319, true }, { 10, 320, false },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;
        rig.in().settings.latencyMs = c.latency;
        playClosingAt (rig, 2'000'000, "i");
        playClosingAt (rig, 2'000'000 + c.after, "d f i");

        SCOPED_TRACE (std::to_string (c.latency) + " / " + std::to_string (c.after));
        EXPECT_EQ (rig.in().resolver.rightToLeftTransitionActive(), c.starts);
        EXPECT_EQ (rig.in().sounding.currentNote(), c.starts ? 69 : 77);
    }
}

TEST (ResolverTransitions, RightToLeftNeedsTheRightHandToBeTheMoreRecent)
{
    ResolverRig rig;
    playClosingAt (rig, 2'000'000, "i");
    playClosingAt (rig, 2'000'050, "d f"); // left hand alone is now the more recent
    rig.log.clear();
    playClosingAt (rig, 2'000'100, "d f i");

    EXPECT_FALSE (rig.in().resolver.rightToLeftTransitionActive());
    EXPECT_TRUE (rig.log.contains ("Timing: lastLeftHandOnlyTime=2000050, lastRightHandOnlyTime=2000000, diff=L2R possible"));
    EXPECT_TRUE (rig.log.contains ("LEFT-TO-RIGHT TRANSITION STARTED (more recent left hand activity)"));
    EXPECT_EQ (rig.in().sounding.currentNote(), 77);
}

TEST (ResolverTransitions, LeftToRightStartsKeepsRightHandPriorityAndCompletes)
{
    ResolverRig rig;
    playClosingAt (rig, 2'000'000, "d f");
    rig.log.clear();
    playClosingAt (rig, 2'000'100, "d f k");

    EXPECT_TRUE (rig.in().resolver.leftToRightTransitionActive());
    EXPECT_TRUE (rig.log.containsInOrder ({
        "LEFT-TO-RIGHT TRANSITION STARTED (more recent left hand activity)",
        "Transition state: R2L=inactive, L2R=active, validLeftHand=1, validRightHand=1",
        "=== L2R PIVOT DIAGNOSTICS ===",
        "Transition direction: Left-to-Right",
        "\u2605\u2605\u2605 LEFT-TO-RIGHT TRANSITION IN PROGRESS - Using default right hand priority \u2605\u2605\u2605",
        "RIGHT HAND PRIORITY: Found note 66 for keys: k " })) << rig.log.dump();
    EXPECT_EQ (rig.in().sounding.currentNote(), 66);

    rig.log.clear();
    playClosingAt (rig, 2'000'200, "k");
    EXPECT_FALSE (rig.in().resolver.leftToRightTransitionActive());
    EXPECT_TRUE (rig.log.contains ("LEFT-TO-RIGHT TRANSITION COMPLETED"));
    EXPECT_FALSE (rig.log.contains ("LEFT TO RIGHT DIRECT TRANSITION DETECTED - Priority handling")); // 66 is no left-hand note
}

TEST (ResolverTransitions, StartingOneTransitionCancelsTheOther)
{
    ResolverRig rig;
    playClosingAt (rig, 2'000'000, "d f");
    own::resolver (rig.in()).startRightToLeftTransition();
    playClosingAt (rig, 2'000'100, "d f k");

    EXPECT_TRUE (rig.in().resolver.leftToRightTransitionActive());
    EXPECT_FALSE (rig.in().resolver.rightToLeftTransitionActive());
    EXPECT_TRUE (rig.log.linesStartingWith ("=== R2L PIVOT DIAGNOSTICS ===").empty());
}

TEST (ResolverTransitions, ARightHandNoteAfterALeftHandNoteIsFlagged)
{
    ResolverRig rig;
    rig.play ("d f"); // 69
    rig.log.clear();
    rig.play ("j");
    EXPECT_TRUE (rig.log.containsInOrder ({
        "Authentic fingering disabled - allowing right hand without left hand",
        "LEFT TO RIGHT DIRECT TRANSITION DETECTED - Priority handling" })) << rig.log.dump();
}

TEST (ResolverTransitions, HandTimesCompareAcrossTheWrapOfTheCounter)
{
    // Left hand alone just before the wrap, right hand alone just after it: the right hand is
    // the more recent although its reading is the smaller number.
    ResolverRig rig;
    playClosingAt (rig, 0xFFFFFE00u, "d f");
    playClosingAt (rig, 5, "i");
    rig.log.clear();
    playClosingAt (rig, 105, "d f i");

    EXPECT_TRUE (rig.log.contains ("Timing: lastLeftHandOnlyTime=4294966784, lastRightHandOnlyTime=5, diff=R2L possible"))
        << rig.log.dump();
    EXPECT_TRUE (rig.in().resolver.rightToLeftTransitionActive());
    EXPECT_TRUE (rig.log.contains ("Transition direction: Right-to-Left"));
    EXPECT_EQ (rig.in().sounding.currentNote(), 69);
}

TEST (ResolverTransitions, TheTransitionBoundHoldsAcrossTheWrapOfTheCounter)
{
    for (std::uint32_t after : { 359u, 360u })
    {
        ResolverRig rig;
        playClosingAt (rig, 0xFFFFFF00u, "i");
        playClosingAt (rig, 0xFFFFFF00u + after, "d f i"); // lands after the wrap

        EXPECT_LT (rig.clock.nowMs(), 0x100u);
        EXPECT_EQ (rig.in().resolver.rightToLeftTransitionActive(), after < 360) << after;
        EXPECT_EQ (rig.in().sounding.currentNote(), after < 360 ? 69 : 77);
    }
}

} // namespace
} // namespace quill::test
