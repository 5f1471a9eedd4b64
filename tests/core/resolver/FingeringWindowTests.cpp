// The dynamic fingering window: chords seen within latencyMs are candidates, the best one is
// taken when the window closes, and nothing sounds before that.

#include "ResolverFixture.h"

namespace quill::test
{
namespace
{

// The expected numbers follow from 100 per key, 50 more with a right hand and another 25 when both
// hands take part: "d j" gives 2 * 100 + 50 + 25 = 275. The bonuses come to 75 at most, so a chord
// with one more key outranks a smaller one whichever hands play it.
TEST (ResolverWindow, CandidatePriorityCountsKeysAndHands)
{
    struct Case { const char* keys; bool right; bool left; int priority; };
    const Case cases[] = {
        { "d", false, true, 100 },
        { "j", true, false, 150 },
        { "d j", true, true, 275 },
        { "d f s", false, true, 300 },
        { "i o p space", true, false, 450 },
        { "5", false, false, 100 },
    };

    for (const auto& c : cases)
    {
        FingeringCandidate candidate;
        candidate.keys = keys (c.keys);
        candidate.hasRightHand = c.right;
        candidate.hasLeftHand = c.left;
        EXPECT_EQ (candidate.priority(), c.priority) << c.keys;
    }
}

TEST (ResolverWindow, NothingSoundsWhileTheWindowIsOpen)
{
    ResolverRig rig;
    // Read before the chord goes down, because change() opens the window in the same millisecond
    // and the start time is compared exactly.
    const auto start = rig.clock.nowMs();

    rig.change ("d f");
    EXPECT_TRUE (rig.in().resolver.dynamicWindowActive());
    EXPECT_EQ (rig.in().resolver.dynamicWindowStart(), start);
    EXPECT_EQ (rig.takeLines(), (std::vector<std::string> {
        "Starting dynamic fingering window at " + std::to_string (start),
        "Added potential fingering: note 69 with 2 keys (priority: 200)" }));

    // One millisecond before the window is due: still open, the same chord adds nothing.
    rig.wait (29);
    rig.call();
    EXPECT_TRUE (rig.log.lines.empty()) << rig.log.dump();
    EXPECT_EQ (rig.in().sounding.currentNote(), -1);
    EXPECT_FALSE (rig.in().scheduler.hasQueuedNoteOn());
    ASSERT_EQ (rig.in().resolver.fingeringCandidates().size(), 1u);

    // The window closes in the first pass at which 30 ms have gone by; 29 are too few. The wait is
    // followed by call(), the pass that takes the decision.
    rig.wait (1);
    rig.call();
    EXPECT_TRUE (rig.log.contains ("Selected fingering with 2 keys, note: 69 (priority: 200)"));
    EXPECT_FALSE (rig.in().resolver.dynamicWindowActive());
    EXPECT_TRUE (rig.in().resolver.fingeringCandidates().empty());
    EXPECT_EQ (rig.in().sounding.currentNote(), 69);
}

TEST (ResolverWindow, KeysPressedAFewMillisecondsApartSoundAsOneFingering)
{
    ResolverRig rig;

    rig.change ("d");   // 72 on its own
    rig.wait (8);
    rig.change ("d f"); // the change closes the window; the new one starts with d f alone
    rig.wait (30);
    rig.call();

    // Timeline: d at 0 ms, d f at 8 ms, selection at 38 ms. The first window had only 8 of its 30
    // ms, so 72 is dropped before it could be selected or queued.
    EXPECT_EQ (rig.log.linesStartingWith ("Selected fingering").size(), 1u);
    EXPECT_TRUE (rig.log.contains ("Selected fingering with 2 keys, note: 69 (priority: 200)"));
    EXPECT_EQ (rig.in().sounding.currentNote(), 69);
    EXPECT_EQ (rig.in().scheduler.queuedNote(), 69);
    EXPECT_TRUE (rig.log.linesStartingWith ("Queuing new note 72").empty());
}

TEST (ResolverWindow, KeysPressedApartThroughTheKeyboardGiveOneSelectionAndOneNote)
{
    ResolverRig rig;

    rig.press ("d");
    rig.advance (8);
    rig.press ("f");
    rig.advance (200);

    // The held chord is resolved again every latency; d alone never was.
    const auto selections = rig.log.linesStartingWith ("Selected fingering");
    // Guards the loop below, which would check nothing on an empty list.
    ASSERT_FALSE (selections.empty());

    for (const auto& selection : selections)
        EXPECT_EQ (selection, "Selected fingering with 2 keys, note: 69 (priority: 200)");

    // The later selections come up with the note that is already current, so they queue nothing
    // more.
    EXPECT_EQ (rig.log.linesStartingWith ("Queuing new note").size(), 1u) << rig.log.dump();

    // Only the strikes are compared, so note-offs sent around them do not matter here.
    std::vector<MidiMessage> noteOns;

    for (const auto& m : rig.wire.plain())
        if (m.isNoteOn())
            noteOns.push_back (m);

    EXPECT_EQ (hexList (noteOns), hexList ({ on (69, 70) })) << rig.wire.dump();
}

// The higher priority wins wherever it was added; on a tie the earlier candidate stays. "d" and
// "f" both have 100, so their order decides between 72 and 71, while "d j" with 275 beats the
// earlier "j k" with 250.
TEST (ResolverWindow, RanksByPriorityThenByOrderOfAddition)
{
    struct Case { std::vector<const char*> chords; int selected; const char* line; };
    const Case cases[] = {
        { { "d", "d f" }, 69, "Selected fingering with 2 keys, note: 69 (priority: 200)" },
        { { "d f", "d" }, 69, "Selected fingering with 2 keys, note: 69 (priority: 200)" },
        { { "d", "f" }, 72, "Selected fingering with 1 keys, note: 72 (priority: 100)" },
        { { "f", "d" }, 71, "Selected fingering with 1 keys, note: 71 (priority: 100)" },
        { { "d", "j" }, 65, "Selected fingering with 1 keys, note: 65 (priority: 150)" },
        { { "j k", "d j" }, 65, "Selected fingering with 2 keys, note: 65 (priority: 275)" },
    };

    for (const auto& c : cases)
    {
        ResolverRig rig;

        // Several chords reach one window when the held keys change without the window being
        // closed in between.
        rig.change (c.chords.front());

        for (std::size_t i = 1; i < c.chords.size(); ++i)
        {
            rig.wait (5);
            // Sets the keys directly and not through change(), which would close the window and
            // lose the earlier candidate. At 5 ms the window is still open, so this pass adds to
            // it.
            own::heldKeys (rig.in()).holdKeys (keys (c.chords[i]));
            rig.call();
        }

        EXPECT_EQ (rig.in().resolver.fingeringCandidates().size(), c.chords.size());
        // That makes 5 + 30 = 35 ms since the start, so the next pass finds the window expired. In
        // the row "d f", "d" only d is held by then, and the selected 69 is still what sounds.
        rig.wait (30);
        own::heldKeys (rig.in()).holdKeys (keys (c.chords.back()));
        rig.call();

        EXPECT_TRUE (rig.log.contains (c.line)) << rig.log.dump();
        // The chord held now is resolved with the selection's note as its base: a left-hand
        // chord keeps that note, a right-hand chord looks up its right-hand part again.
        EXPECT_EQ (rig.in().sounding.currentNote(), c.selected);
    }
}

// The third pass holds d again, which is the oldest candidate and not the latest, so a chord has
// to be compared with the whole list. All passes lie within 6 ms, inside one window.
TEST (ResolverWindow, ARepeatedChordIsNotAddedTwice)
{
    ResolverRig rig;
    rig.change ("d");
    rig.wait (3);
    own::heldKeys (rig.in()).holdKeys (keys ("d f"));
    rig.call();
    rig.wait (3);
    own::heldKeys (rig.in()).holdKeys (keys ("d"));
    rig.call();

    EXPECT_EQ (rig.in().resolver.fingeringCandidates().size(), 2u);
    EXPECT_EQ (rig.log.linesStartingWith ("Added potential fingering").size(), 2u);
}

TEST (ResolverWindow, ATapShorterThanTheLatencyProducesNothing)
{
    ResolverRig rig;
    rig.change ("j k l");
    rig.wait (12);

    // All keys let go while the window is open: the resolver drops its candidates.
    own::heldKeys (rig.in()).holdKeys ({});
    rig.call();

    EXPECT_TRUE (rig.log.contains ("No keys pressed, resetting dynamic fingering state"));
    EXPECT_FALSE (rig.in().resolver.dynamicWindowActive());
    EXPECT_TRUE (rig.in().resolver.fingeringCandidates().empty());

    // Well past the latency: a window that had survived the release would be decided in this pass
    // and sound j k l.
    rig.wait (100);
    rig.call();
    EXPECT_EQ (rig.in().sounding.currentNote(), -1);
    EXPECT_FALSE (rig.in().scheduler.hasQueuedNoteOn());
    EXPECT_TRUE (rig.log.linesStartingWith ("Selected fingering").empty());
}

// At 10 ms the window still has 20 to run. No note was ever decided, so not even a note-off goes
// out afterwards.
TEST (ResolverWindow, ATapThroughTheKeyboardSendsNothing)
{
    ResolverRig rig;
    rig.press ("jkl");
    rig.advance (10);
    rig.releaseAll();
    rig.advance (500);

    EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();
    EXPECT_TRUE (rig.log.linesStartingWith ("Selected fingering").empty());
    EXPECT_EQ (rig.in().sounding.currentNote(), -1);
}

TEST (ResolverWindow, AChordWithoutAFingeringLeavesTheSoundingNoteAlone)
{
    ResolverRig rig;
    rig.play ("d f");
    ASSERT_EQ (rig.in().sounding.currentNote(), 69);
    rig.log.clear();

    rig.play ("a s"); // no entry, no special fingering: no candidate
    // play() returns as the window closes, so the window started 30 ms before the present time.
    // The whole log is compared, which also rules out a note-off line for 69.
    EXPECT_EQ (rig.takeLines(), (std::vector<std::string> {
        "Starting dynamic fingering window at " + std::to_string (rig.clock.nowMs() - 30),
        "Dynamic fingering window expired with no valid fingerings" }));
    EXPECT_FALSE (rig.in().resolver.dynamicWindowActive());
    EXPECT_EQ (rig.in().sounding.currentNote(), 69);
}

// Without the octave keys and q, none of these sets leaves a chord to resolve, so the note ends in
// the change itself and not a latency later. This differs from "a s" above, a chord that merely
// has no entry and lets the old note go on.
TEST (ResolverWindow, OnlyOctaveKeysOrQHeldOpenNoWindowAndStopTheNote)
{
    for (const char* held : { "1", "b", "q", "2 g" })
    {
        ResolverRig rig;
        rig.play ("d f");
        rig.log.clear();

        rig.change (held);
        EXPECT_FALSE (rig.in().resolver.dynamicWindowActive()) << held;
        EXPECT_TRUE (rig.log.contains ("Note Off: 69")) << held << "\n" << rig.log.dump();
        EXPECT_TRUE (rig.log.linesStartingWith ("Starting dynamic fingering window").empty());
        EXPECT_EQ (rig.in().sounding.currentNote(), -1);
        EXPECT_TRUE (rig.in().resolver.stableFingering().empty());
    }
}

TEST (ResolverWindow, TemporaryOctaveKeysAreLoggedAndStampActivity)
{
    ResolverRig rig;
    // Puts the stamp back to 0 so that an earlier value cannot pass for the one this change
    // writes.
    own::scheduler (rig.in()).recordActivity (0);
    rig.change ("b d f v");

    EXPECT_TRUE (rig.log.containsInOrder ({ "FOUND TEMP OCTAVE UP KEY: b", "FOUND TEMP OCTAVE DOWN KEY: v" }));
    EXPECT_EQ (rig.in().scheduler.lastActivityTime(), rig.clock.nowMs());
    // The octave keys are read for the log and the stamp but stay out of the candidate, so they do
    // not raise its key count.
    EXPECT_EQ (rig.in().resolver.fingeringCandidates().front().keys, keys ("d f"));

    // Every later pass of the open window reads them again, at its own time.
    for (int pass = 1; pass <= 3; ++pass)
    {
        SCOPED_TRACE (pass);
        rig.log.clear();
        // Three steps of 5 ms reach only 15 ms, so the window stays open throughout the loop.
        rig.wait (5);
        rig.call();
        EXPECT_TRUE (rig.log.containsInOrder ({ "FOUND TEMP OCTAVE UP KEY: b", "FOUND TEMP OCTAVE DOWN KEY: v" }));
        EXPECT_EQ (rig.in().scheduler.lastActivityTime(), rig.clock.nowMs());
    }
}

TEST (ResolverWindow, ClosesAcrossTheWrapOfTheCounter)
{
    ResolverRig rig;
    // This is 16 ms before the wrap. Elapsed time has to be an unsigned difference: at the close,
    // 14 - 0xFFFFFFF0 is 30 modulo 2^32. A comparison with start + 30, which wraps to 14, would
    // already close the window at 5 ms.
    rig.clock.set (0xFFFFFFF0u);
    rig.change ("d f");

    // 5 ms later the counter still reads below 2^32; 20 ms later it has wrapped to 4.
    for (std::uint32_t step : { 5u, 15u, 9u })
    {
        // The steps add up, so the passes come 5, 20 and 29 ms after the start; at the last one
        // the counter reads 13.
        rig.wait (step);
        rig.call();
        EXPECT_TRUE (rig.in().resolver.dynamicWindowActive()) << rig.clock.nowMs();
        EXPECT_EQ (rig.in().sounding.currentNote(), -1);
    }

    rig.wait (1); // 30 ms after the start
    rig.call();
    EXPECT_FALSE (rig.in().resolver.dynamicWindowActive());
    EXPECT_EQ (rig.in().sounding.currentNote(), 69);
    EXPECT_EQ (rig.clock.nowMs(), 14u);
}

} // namespace
} // namespace quill::test
