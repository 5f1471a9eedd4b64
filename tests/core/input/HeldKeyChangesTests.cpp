#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill
{
using test::keys;
using test::trackOnly;

namespace
{
    KeyPoll pollOf (std::vector<int> codes, bool modifierDown = false, bool hasPeer = true)
    {
        KeyPoll p;
        p.hasPeer = hasPeer;
        p.modifierDown = modifierDown;
        p.downKeyCodes = std::move (codes);
        return p;
    }

    /** Codes the host reports for held keys: letters under both cases, "_" for the space bar. */
    std::vector<int> codesOf (const std::string& chars)
    {
        std::vector<int> codes;

        for (char c : chars)
            for (int code : test::Rig::codesFor (c))
                codes.push_back (code);

        return codes;
    }

    struct KeyStateFixture : ::testing::Test
    {
        test::Rig rig;
        Instrument& in = rig.instrument;

        bool change (const std::string& heldChars, bool modifierDown = false)
        {
            return in.keyStateChanged (pollOf (codesOf (heldChars), modifierDown));
        }

        /** Puts the instrument in a state where these keys are already held, without a key event. */
        void holding (const std::string& blankSeparated)
        {
            own::heldKeys (in).holdKeys (keys (blankSeparated));
        }

        std::vector<MidiMessage> sent() const { return rig.wire.plain(); }
    };
}

//==============================================================================
// The poll

TEST_F (KeyStateFixture, ALetterSeenUnderBothCodesIsStoredOnce)
{
    for (const auto& codes : { std::vector<int> { 65 }, std::vector<int> { 97 }, std::vector<int> { 65, 97 } })
    {
        own::heldKeys (in).holdKeys ({});
        in.keyStateChanged (pollOf (codes));
        EXPECT_EQ (in.heldKeys.activeKeys(), keys ("a"));
    }
}

TEST_F (KeyStateFixture, PollTakesSpaceDigitsAndPunctuationButNeverQ)
{
    in.keyStateChanged (pollOf ({ 81, 113, 32, 52, 44, 59, 48, 47, 65, 97 }));

    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("space 4 , ; 0 / a"));
    EXPECT_TRUE (rig.log.contains ("Spacebar detected in keyStateChanged (adding 'space')"));
}

TEST_F (KeyStateFixture, PollIgnoresCodesOutsideEightTo254)
{
    in.keyStateChanged (pollOf ({ 0, 7, 255, 256, KeyCodes::upKey, KeyCodes::leftKey, -5 }));
    EXPECT_TRUE (in.heldKeys.activeKeys().empty());

    in.keyStateChanged (pollOf ({ 8, 254 }));
    EXPECT_EQ (in.heldKeys.activeKeys(), (KeySet { keyNameForCode (8), keyNameForCode (254) }));
}

TEST_F (KeyStateFixture, NothingIsTakenWhileAModifierIsDown)
{
    holding ("a d f s");

    in.keyStateChanged (pollOf (codesOf ("asdf_"), true));

    EXPECT_TRUE (in.heldKeys.activeKeys().empty());
    EXPECT_FALSE (rig.log.contains ("Spacebar detected in keyStateChanged (adding 'space')"));
    EXPECT_TRUE (rig.log.contains ("All keys released, recording timestamp for transition handling"));
}

TEST_F (KeyStateFixture, WithoutAPeerEveryKeyCountsAsReleased)
{
    holding ("j k l");

    in.keyStateChanged (pollOf (codesOf ("jkl"), false, false));

    EXPECT_TRUE (in.heldKeys.activeKeys().empty());
    EXPECT_TRUE (rig.log.contains ("All keys released, recording timestamp for transition handling"));
}

TEST_F (KeyStateFixture, OctaveKeysAreReportedUnderEachCode)
{
    in.keyStateChanged (pollOf ({ 66, 98, 72, 65, 97 }));

    EXPECT_EQ (rig.log.linesStartingWith ("Octave shift key detected: "),
               (std::vector<std::string> { "Octave shift key detected: 'b' (ASCII: 66)",
                                           "Octave shift key detected: 'h' (ASCII: 72)",
                                           "Octave shift key detected: 'b' (ASCII: 98)" }));
    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("a b h"));
}

TEST_F (KeyStateFixture, DiagnosticLinesComeInOrderWithTheOldKeys)
{
    holding ("a s");
    own::heldKeys (in).rememberRightHandKeys (keys ("j"));

    change ("asdb_");

    // Codes are polled in increasing order: space (32), B (66), b (98).
    const std::vector<std::string> ownLines {
        "Spacebar detected in keyStateChanged (adding 'space')",
        "Octave shift key detected: 'b' (ASCII: 66)",
        "Octave shift key detected: 'b' (ASCII: 98)",
        "Key State Changed. Active Keys: a s ",
        "Right hand state changed",
    };
    EXPECT_TRUE (rig.log.containsInOrder (ownLines)) << rig.log.dump();
    EXPECT_EQ (rig.log.lines.front(), ownLines.front());
}

TEST_F (KeyStateFixture, RightHandLineOnlyWhenTheRightHandPartDiffers)
{
    struct Case { const char* lastRight; const char* held; bool expectLine; };
    const Case cases[] = {
        { "",    "asdf", false }, // no right-hand keys before or now
        { "",    "j",    true  },
        { "j",   "aj",   false }, // left hand joins, right hand unchanged
        { "j k", "j",    true  },
        { "j",   "",     true  }, // all released
    };

    for (const auto& c : cases)
    {
        rig.log.clear();
        own::heldKeys (in).holdKeys ({});
        own::heldKeys (in).rememberRightHandKeys (keys (c.lastRight));

        change (c.held);

        EXPECT_EQ (rig.log.contains ("Right hand state changed"), c.expectLine) << c.lastRight << " -> " << c.held;
    }
}

TEST_F (KeyStateFixture, LeftHandKeysOfOldAndNewSetAreReported)
{
    // The lines come from hasLeftHandKey (the resolver's helper).
    holding ("s");
    change ("sd");

    EXPECT_TRUE (rig.log.containsInOrder ({ "Key State Changed. Active Keys: s ",
                                            "Left hand key found: s",
                                            "Left hand key found: d" })) << rig.log.dump();
}

//==============================================================================
// Change detection and resolution

TEST_F (KeyStateFixture, AChangedSetClosesTheFingeringWindowAndResolvesAgain)
{
    // A stale window from long ago: the change closes it, and the resolver opens a fresh one now.
    own::resolver (in).openWindow (rig.clock.nowMs() - 1000);
    holding ("a s d");

    change ("asdf");

    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("a s d f"));
    EXPECT_TRUE (! in.resolver.dynamicWindowActive() || in.resolver.dynamicWindowStart() == rig.clock.nowMs());
    // Needs the resolver: processCurrentKeys opens the window and says so.
    EXPECT_TRUE (rig.log.contains ("Starting dynamic fingering window at " + std::to_string (rig.clock.nowMs())))
        << rig.log.dump();
}

TEST_F (KeyStateFixture, AnUnchangedSetLeavesTheWindowAlone)
{
    own::resolver (in).openWindow (rig.clock.nowMs() - 10);
    holding ("a s d f");

    change ("asdfq"); // Q is not part of the chord: nothing changed

    EXPECT_TRUE (in.resolver.dynamicWindowActive());
    EXPECT_EQ (in.resolver.dynamicWindowStart(), rig.clock.nowMs() - 10);
    EXPECT_TRUE (rig.log.linesStartingWith ("Starting dynamic fingering window").empty());
}

TEST_F (KeyStateFixture, ReturnsFalseWhileKeysAreHeld)
{
    EXPECT_FALSE (change ("a"));
    EXPECT_FALSE (change ("as"));
    EXPECT_FALSE (change ("s"));
}

//==============================================================================
// Release buffer

TEST_F (KeyStateFixture, LettingGoOfSomeKeysStartsTheReleaseBuffer)
{
    // The interval comes from the scheduler's checkIntervalFor.
    struct Case { int latency; int interval; };
    const Case cases[] = { { 10, 1 }, { 19, 1 }, { 20, 2 }, { 30, 2 }, { 31, 1 }, { 50, 1 } };

    for (const auto& c : cases)
    {
        rig.log.clear();
        in.settings.latencyMs = c.latency;
        own::scheduler (in).endReleaseBuffer();
        holding ("a d f s");
        rig.clock.set (rig.clock.nowMs() + 7);

        change ("asd");

        EXPECT_TRUE (in.scheduler.releaseBufferActive());
        EXPECT_EQ (in.scheduler.releaseBufferStart(), rig.clock.nowMs());
        EXPECT_TRUE (rig.log.contains ("Release buffer started. Waiting " + std::to_string (c.latency)
                                       + "ms, checking every " + std::to_string (c.interval) + "ms"))
            << "latency " << c.latency << "\n" << rig.log.dump();
        // restartScheduler is the scheduler's: it restarts the panel timer with the interval.
        ASSERT_FALSE (rig.panel.timerStarts.empty());
        EXPECT_EQ (rig.panel.timerStarts.back(), c.interval);
    }
}

TEST_F (KeyStateFixture, NoteHoldModeSuppressesTheReleaseBuffer)
{
    own::sounding (in).noteHold.switchTo (true);
    holding ("a d f s");

    change ("asd");

    EXPECT_FALSE (in.scheduler.releaseBufferActive());
    EXPECT_TRUE (rig.log.linesStartingWith ("Release buffer started.").empty());
    EXPECT_TRUE (rig.panel.timerStarts.empty());
    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("a d s"));
}

TEST_F (KeyStateFixture, AGrowingOrEqualSetEndsTheReleaseBuffer)
{
    for (const char* held : { "asdf", "asdj", "asd" }) // grows, same size with another key, same keys
    {
        own::scheduler (in).startReleaseBuffer (rig.clock.nowMs());
        rig.panel.timerStarts.clear();
        holding ("a s d");

        change (held);

        EXPECT_FALSE (in.scheduler.releaseBufferActive()) << held;
        EXPECT_EQ (rig.panel.timerStarts, std::vector<int> { 2 }) << held;
        EXPECT_TRUE (rig.log.linesStartingWith ("Release buffer started.").empty());
    }
}

TEST_F (KeyStateFixture, LettingGoOfTheLastKeyLeavesTheReleaseBufferAlone)
{
    own::scheduler (in).startReleaseBuffer (123);
    holding ("a");

    change ("");

    EXPECT_TRUE (in.scheduler.releaseBufferActive());
    EXPECT_EQ (in.scheduler.releaseBufferStart(), 123u);
    EXPECT_TRUE (rig.panel.timerStarts.empty());
}

//==============================================================================
// All keys released

TEST_F (KeyStateFixture, ReleasingEverythingEndsOctaveShiftTracking)
{
    own::heldKeys (in).trackOctaveShift (keys ("a s 3"));
    holding ("a s 3");

    change ("");

    EXPECT_FALSE (in.heldKeys.octaveShiftTracking());
    EXPECT_TRUE (in.heldKeys.octaveShiftKeys().empty());
    EXPECT_TRUE (rig.log.containsInOrder ({ "All keys released, recording timestamp for transition handling",
                                            "Releasing held keys during octave shift" }));
}

TEST_F (KeyStateFixture, NoteHoldModeKeepsTheSoundingNote)
{
    own::sounding (in).noteHold.switchTo (true);
    own::sounding (in).makeCurrent (68, "g#3");
    holding ("a d f s");

    EXPECT_TRUE (change (""));

    EXPECT_EQ (in.sounding.noteHold.note(), 68);
    EXPECT_EQ (in.sounding.noteHold.noteName(), "g#3");
    EXPECT_EQ (in.sounding.currentNote(), 68);
    EXPECT_TRUE (rig.log.contains ("NOTE HOLD MODE: Sustaining note 68 (g#3)"));
    EXPECT_TRUE (sent().empty());
    EXPECT_TRUE (rig.panel.timerStarts.empty()); // the call ended before the release buffer step
}

TEST_F (KeyStateFixture, TakingANewHeldNoteEndsTheOneHeldBefore)
{
    // The earlier held note stopped being current without a release (a fingering lifted while
    // its note-on was still queued): replacing it silently would leave it ringing for good.
    own::sounding (in).noteHold.switchTo (true);
    own::sounding (in).noteHold.hold (60, "c3");
    trackOnly (in, { 60, 64 });
    own::sounding (in).makeCurrent (64, "e3");
    holding ("j k");

    EXPECT_TRUE (change (""));

    EXPECT_EQ (sent(), (std::vector<MidiMessage> { test::NoteMessages::noteOff (1, 60, 64) }));
    EXPECT_EQ (in.sounding.trackedNotes(), (std::vector<int> { 64 }));
    EXPECT_EQ (in.sounding.noteHold.note(), 64);
    EXPECT_TRUE (rig.log.containsInOrder ({ "NOTE HOLD MODE: Releasing previously held note 60 (c3)",
                                            "NOTE HOLD MODE: Sustaining note 64 (e3)" }));
}

TEST_F (KeyStateFixture, NoteHoldModeContinuesAnEarlierHeldNote)
{
    own::sounding (in).noteHold.switchTo (true);
    own::sounding (in).noteHold.hold (60, "c3");
    holding ("x");

    EXPECT_TRUE (change (""));

    EXPECT_EQ (in.sounding.noteHold.note(), 60);
    EXPECT_TRUE (rig.log.contains ("NOTE HOLD MODE ACTIVE: Continuing to sustain note 60 (c3)"));
    EXPECT_TRUE (sent().empty());
}

TEST_F (KeyStateFixture, NoteHoldModeWithNothingToHoldSkipsTheOtherReleaseRules)
{
    own::sounding (in).noteHold.switchTo (true);
    own::sounding (in).qHold.start (50, "d2");
    in.queueNoteOn (-1, in.settings.latencyMs);
    holding ("x");

    EXPECT_FALSE (change (""));

    EXPECT_FALSE (rig.log.contains ("NOTE HOLD ACTIVE: Sustaining held note 50 (d2) even though keys are released"));
    EXPECT_TRUE (rig.log.linesStartingWith ("All keys released but preserving").empty());
    EXPECT_TRUE (sent().empty());
}

TEST_F (KeyStateFixture, QKeyHoldKeepsItsNote)
{
    own::sounding (in).qHold.start (60, "c3");
    own::sounding (in).makeCurrent (60, "");
    holding ("x");

    EXPECT_FALSE (change (""));

    EXPECT_TRUE (rig.log.contains ("NOTE HOLD ACTIVE: Sustaining held note 60 (c3) even though keys are released"));
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (in.sounding.currentNote(), 60);
}

TEST_F (KeyStateFixture, AStaccatoTapKeepsItsQueuedNoteAndGetsANoteOffLater)
{
    // schedulePendingNoteOff is the scheduler's: it fills the pending slot.
    in.settings.latencyMs = 25;
    in.queueNoteOn (62, in.settings.latencyMs);
    own::sounding (in).makeCurrent (62, "");
    holding ("j k l");

    EXPECT_FALSE (change (""));

    EXPECT_TRUE (rig.log.containsInOrder ({ "All keys released but preserving queued note for staccato playing",
                                            "SAFETY CHECK: Scheduling missing note-off after key release for staccato" }));
    EXPECT_EQ (in.sounding.pendingNoteOff(), 62);
    EXPECT_EQ (in.sounding.pendingNoteOffTime(), rig.clock.nowMs() + 100);
    EXPECT_TRUE (in.scheduler.hasQueuedNoteOn());
    EXPECT_TRUE (sent().empty());
}

TEST_F (KeyStateFixture, AStaccatoTapLeavesAnExistingPendingNoteOff)
{
    for (int current : { 62, -1 })
    {
        rig.log.clear();
        in.queueNoteOn (-1, in.settings.latencyMs);
        own::sounding (in).makeCurrent (current, "");
        own::sounding (in).replacePendingRelease (current == -1 ? -1 : 60, 5);
        holding ("j k l");

        change ("");

        EXPECT_TRUE (rig.log.contains ("All keys released but preserving queued note for staccato playing"));
        EXPECT_FALSE (rig.log.contains ("SAFETY CHECK: Scheduling missing note-off after key release for staccato"));
        EXPECT_EQ (in.sounding.pendingNoteOff(), current == -1 ? -1 : 60);
        EXPECT_EQ (in.sounding.pendingNoteOffTime(), 5u);
    }
}

TEST_F (KeyStateFixture, OtherwiseTheSoundingNoteIsReleasedAtOnce)
{
    // The note-off goes out through sendMidiMessage and the pending slot is cleared by
    // cancelPendingNoteOff: both belong to other areas.
    own::sounding (in).makeCurrent (68, "g#3");
    own::sounding (in).replacePendingRelease (68, 0);
    holding ("a d f s");

    EXPECT_FALSE (change (""));

    EXPECT_EQ (sent(), std::vector<MidiMessage> { test::NoteMessages::noteOff (1, 68, 64) });
    EXPECT_TRUE (rig.log.contains ("All keys released - releasing note: 68"));
    EXPECT_EQ (in.sounding.pendingNoteOff(), -1);
    EXPECT_EQ (in.sounding.currentNote(), 68); // the resolver's next pass clears it
}

TEST_F (KeyStateFixture, WithMidiOffOrNoNoteNothingIsReleased)
{
    for (bool midi : { false, true })
    {
        rig.log.clear();
        in.settings.midiActive = midi;
        own::sounding (in).makeCurrent (midi ? -1 : 68, "");
        holding ("a");

        EXPECT_FALSE (change (""));

        EXPECT_TRUE (sent().empty());
        EXPECT_TRUE (rig.log.linesStartingWith ("All keys released - releasing note").empty());
        EXPECT_EQ (in.sounding.currentNote(), midi ? -1 : 68);
    }
}

TEST_F (KeyStateFixture, TheAllKeysReleasedRuleNeverCallsTheResolver)
{
    own::sounding (in).makeCurrent (68, "");
    holding ("a d f s");

    change ("");

    EXPECT_TRUE (rig.log.linesStartingWith ("Starting dynamic fingering window").empty());
    EXPECT_TRUE (in.heldKeys.activeKeys().empty());
}

} // namespace quill
