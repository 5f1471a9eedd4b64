// The scheduler tick on the virtual clock. Each test sets the playing state directly to reach a
// situation and lets rig.advance() fire the 2 ms ticks. The situations are chosen so that the
// resolver, which every tick calls, leaves the sounding note alone (no keys held and either no
// current note or a hold that keeps it), so that what reaches the wire is the scheduler's doing.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

struct Sent
{
    std::uint32_t time;
    std::string hex;
};

std::vector<Sent> sent (const Wire& wire)
{
    std::vector<Sent> result;

    for (const auto& m : wire.messages)
        result.push_back ({ m.time, toHex (m.message) });

    return result;
}

std::vector<std::string> hexes (const Wire& wire)
{
    std::vector<std::string> result;

    for (const auto& m : wire.messages)
        result.push_back (toHex (m.message));

    return result;
}

class SchedulerTest : public ::testing::Test
{
protected:
    Rig rig;
    Instrument& in = rig.instrument;

    std::uint32_t now() const { return rig.clock.nowMs(); }

    /** Starts the 2 ms tick from now, as the end of a note change decision does. */
    void startTicking() { in.restartScheduler (2); }

    std::string context() const { return "log:\n" + rig.log.dump() + "wire:\n" + rig.wire.dump(); }
};

//==============================================================================
TEST (SchedulerDerivedValues, OffDelayFollowsLatency)
{
    const struct { int latency, delay; } cases[] = {
        { 10, 30 }, { 20, 60 }, { 25, 75 }, { 30, 90 },
        { 35, 87 }, { 40, 80 }, { 45, 67 }, { 50, 50 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Instrument::offDelayFor (c.latency), c.delay) << "latency " << c.latency;
}

TEST (SchedulerDerivedValues, CheckIntervalIsTwoOnlyFromTwentyToThirty)
{
    const struct { int latency, interval; } cases[] = {
        { 10, 1 }, { 19, 1 }, { 20, 2 }, { 30, 2 }, { 31, 1 }, { 50, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Instrument::checkIntervalFor (c.latency), c.interval) << "latency " << c.latency;
}

TEST_F (SchedulerTest, RestartSchedulerSetsTheNextTickAndTheTickReArmsAtTwoWhileKeysAreHeld)
{
    own::heldKeys (in).holdKeys (keys ("q")); // held, plays nothing
    in.restartScheduler (7);
    EXPECT_TRUE (rig.panel.timerRunning);
    EXPECT_EQ (rig.panel.nextTick, now() + 7);

    rig.advance (7);
    EXPECT_EQ (rig.panel.timerStarts.back(), 2);
    EXPECT_EQ (rig.panel.nextTick, now() + 2);

    // Something due sooner than the next 2 ms brings the tick forward to its due time.
    in.queueNoteOn (62, 1);
    in.restartScheduler (2);
    rig.advance (1);
    EXPECT_EQ (rig.log.linesStartingWith ("Fixed-latency note on").size(), 1u) << rig.log.dump();
}

TEST_F (SchedulerTest, WithNoKeyHeldTheTickComesWhenSomethingFallsDueAndOtherwiseTheSchedulerSleeps)
{
    own::heldKeys (in).recordKeyActivity (now()); // the idle hint falls due 5001 ms on
    in.queueNoteOn (62, 7);
    in.restartScheduler (2);
    rig.advance (2);
    EXPECT_EQ (rig.panel.nextTick, now() + 5) << "the queued note-on";

    rig.advance (5);
    EXPECT_EQ (rig.log.linesStartingWith ("Fixed-latency note on").size(), 1u);
    EXPECT_EQ (rig.panel.nextTick, now() + 90) << "the quick-tap release";

    // After the release, the stuck-note watch and the idle hint are the last things due; once
    // they are done the timer stops, and a key press wakes it without the sleep counting as a
    // silence for the panic.
    rig.advance (10'000);
    EXPECT_FALSE (rig.panel.timerRunning);
    const auto ticks = rig.panel.timerStarts.size();
    rig.advance (60'000);
    EXPECT_EQ (rig.panel.timerStarts.size(), ticks) << "no tick while asleep";

    trackOnly (in, { 62 });
    in.restartScheduler (2);
    EXPECT_EQ (in.scheduler.lastActivityTime(), now());
    rig.advance (2);
    EXPECT_FALSE (rig.log.contains ("PANIC BUTTON: Releasing 1 stuck notes after 60000ms of inactivity"));
}

TEST_F (SchedulerTest, DisplayRepaintsOnlyAfterItsAfterglowHasRunOut)
{
    const struct { std::string text; std::uint32_t sinceChange; int repaints; } cases[] = {
        { "c3", 501, 1 },
        { "c3", 500, 0 },
        { "",   5000, 0 },
    };

    for (const auto& c : cases)
    {
        Rig r;
        own::heldKeys (r.instrument).recordKeyActivity (r.clock.nowMs()); // the idle hint is not due
        own::display (r.instrument).nameShown (c.text, r.clock.nowMs() + 2 - c.sinceChange);
        r.instrument.restartScheduler (2);
        const auto before = r.panel.repaintCount;
        r.advance (2);
        EXPECT_EQ (r.panel.repaintCount - before, c.repaints) << "text '" << c.text << "' after " << c.sinceChange;
    }
}

TEST_F (SchedulerTest, RunOutAfterglowIsRepaintedOnceUntilTheDisplayChanges)
{
    own::heldKeys (rig.instrument).recordKeyActivity (now()); // the idle hint falls due only after 5 s
    own::sounding (rig.instrument).makeCurrent (60, "c3");
    rig.instrument.updateNoteDisplay();
    own::sounding (rig.instrument).clearCurrentNote();
    rig.instrument.restartScheduler (2);

    const auto before = rig.panel.repaintCount;
    rig.advance (2000);
    EXPECT_EQ (rig.panel.repaintCount - before, 1);

    own::sounding (rig.instrument).makeCurrent (62, "d3");
    rig.instrument.updateNoteDisplay();
    own::sounding (rig.instrument).clearCurrentNote();
    rig.advance (2000);
    EXPECT_EQ (rig.panel.repaintCount - before, 2);
}

//==============================================================================
TEST (SchedulerQuickTap, TapShorterThanTheLatencyEndsWithTwoNoteOffsAfterTheOffDelay)
{
    const struct { int latency, delay; } cases[] = {
        { 10, 30 }, { 20, 60 }, { 30, 90 }, { 35, 87 }, { 40, 80 }, { 45, 67 }, { 50, 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("latency " + std::to_string (c.latency));
        Rig rig;
        auto& in = rig.instrument;
        in.settings.latencyMs = c.latency;

        // The keys are already up: the resolver decided the note, then the player let go.
        in.queueNoteOn (62, c.latency);
        in.restartScheduler (2);
        rig.advance ((std::uint32_t) (c.latency + c.delay + 100));

        const auto wire = sent (rig.wire);
        ASSERT_EQ (wire.size(), 4u) << rig.wire.dump();
        EXPECT_EQ (wire[0].hex, "80 3e 00");
        EXPECT_EQ (wire[1].hex, "90 3e 46");
        EXPECT_EQ (wire[2].hex, "80 3e 40");
        EXPECT_EQ (wire[3].hex, "80 3e 40");

        const auto onTime = wire[1].time;
        EXPECT_EQ (wire[2].time, wire[3].time) << "both note-offs leave in one tick";
        EXPECT_GE (wire[2].time - onTime, (std::uint32_t) c.delay);
        EXPECT_LT (wire[2].time - onTime, (std::uint32_t) c.delay + 2) << "first tick at or after the due time";

        EXPECT_TRUE (rig.log.containsInOrder ({
            "Fixed-latency note on (commit-once-queued): 62 (velocity: 70)",
            "Quick-tap detected: Scheduling note-off in " + std::to_string (c.delay) + "ms",
            "Processing tracked note-off for note 62",
            "Fixed-latency note off: 62",
        })) << rig.log.dump();
        EXPECT_TRUE (rig.instrument.sounding.trackedNotes().empty());
        EXPECT_EQ (rig.instrument.sounding.pendingNoteOff(), -1);
    }
}

TEST_F (SchedulerTest, QueuedNoteOnWaitsForItsDueTime)
{
    in.queueNoteOn (62, 30);
    const auto due = now() + 30;
    startTicking();

    rig.advance (28);
    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_TRUE (in.scheduler.hasQueuedNoteOn());

    rig.advance (2);
    ASSERT_EQ (hexes (rig.wire), (std::vector<std::string> { "80 3e 00", "90 3e 46" }));
    EXPECT_EQ (rig.wire.messages[1].time, due);
    EXPECT_FALSE (in.scheduler.hasQueuedNoteOn());
    EXPECT_EQ (in.scheduler.queuedNote(), -1);
    EXPECT_TRUE (in.sounding.noteSounding());
    EXPECT_EQ (in.sounding.lastNoteOnTime(), due);
}

TEST_F (SchedulerTest, ANewQueuedNoteReplacesTheOlderOne)
{
    in.queueNoteOn (60, 30);
    in.queueNoteOn (62, 40);
    startTicking();
    rig.advance (60);

    const auto onNotes = [&] {
        std::vector<int> notes;
        for (const auto& m : rig.wire.messages)
            if (m.message.isNoteOn())
                notes.push_back (m.message.data1());
        return notes;
    }();
    EXPECT_EQ (onNotes, std::vector<int> { 62 });
}

TEST (SchedulerCommit, ThreeNotesAlwaysGoOutAtVelocitySixty)
{
    const struct { int note, velocity; } cases[] = {
        { 61, 60 }, { 64, 60 }, { 73, 60 }, { 62, 100 }, { 60, 100 }, { 68, 100 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.instrument.settings.velocity = 100;
        rig.instrument.queueNoteOn (c.note, 30);
        rig.instrument.restartScheduler (2);
        rig.advance (30);

        ASSERT_EQ (rig.wire.messages.size(), 2u) << "note " << c.note;
        EXPECT_EQ (rig.wire.messages[1].message, test::NoteMessages::noteOn (1, c.note, c.velocity)) << "note " << c.note;
        EXPECT_TRUE (rig.log.contains ("Fixed-latency note on (commit-once-queued): " + std::to_string (c.note)
                                       + " (velocity: " + std::to_string (c.velocity) + ")"));
        EXPECT_EQ (rig.log.contains ("SENDING G# MIDI note: 68"), c.note == 68);
    }
}

TEST_F (SchedulerTest, ANoteOnRefusedByTheDuplicateGuardIsStillTreatedAsCommitted)
{
    // 62 is struck and still sounds 20 ms before the queued 62 falls due.
    in.queueNoteOn (62, 30);
    rig.advance (10);
    ASSERT_TRUE (in.sendNoteOn (62, 70));
    startTicking();
    rig.advance (20);

    EXPECT_EQ (hexes (rig.wire), (std::vector<std::string> { "80 3e 00", "90 3e 46" })) << context();
    EXPECT_TRUE (rig.log.contains ("UNIVERSAL PROTECTION: Blocked duplicate note 62 (only 20ms since last trigger, need 60ms)"));
    EXPECT_FALSE (rig.log.contains ("Fixed-latency note on (commit-once-queued): 62 (velocity: 70)"));
    EXPECT_TRUE (in.sounding.noteSounding());
    EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 62 });
    EXPECT_TRUE (rig.log.contains ("Quick-tap detected: Scheduling note-off in 90ms"));

    // Its release goes out as for any committed note, and the tracked list is clean again.
    rig.advance (100);
    EXPECT_EQ (hexes (rig.wire), (std::vector<std::string> { "80 3e 00", "90 3e 46", "80 3e 40", "80 3e 40" }));
    EXPECT_TRUE (in.sounding.trackedNotes().empty());
}

TEST_F (SchedulerTest, WithMidiOffTheQueuedNoteAndThePendingNoteOffAreDropped)
{
    in.settings.midiActive = false;
    in.queueNoteOn (62, 30);
    trackOnly (in, { 60 });
    in.schedulePendingNoteOff (60, now() + 10);
    startTicking();
    rig.advance (200);

    EXPECT_TRUE (rig.wire.messages.empty()) << context();
    EXPECT_FALSE (in.scheduler.hasQueuedNoteOn());
    EXPECT_EQ (in.sounding.pendingNoteOff(), -1);
    EXPECT_FALSE (rig.log.contains ("Fixed-latency note off: 60"));
}

TEST_F (SchedulerTest, QuickTapReleaseStandsDownWhenAHoldStartsBeforeItIsDue)
{
    in.queueNoteOn (62, 30);
    startTicking();
    rig.advance (30);
    ASSERT_EQ (in.sounding.pendingNoteOff(), 62);
    rig.wire.clear();

    // The player switches note hold on and the note becomes the held one.
    own::sounding (in).noteHold.switchTo (true);
    own::sounding (in).noteHold.hold (62, "d3");
    rig.advance (100);

    EXPECT_TRUE (rig.wire.messages.empty()) << context();
    EXPECT_FALSE (rig.log.contains ("Processing tracked note-off for note 62"));
    EXPECT_TRUE (rig.log.contains ("NOTE HOLD PROTECTION: Preventing scheduled release of held note 62"));
    EXPECT_EQ (in.sounding.pendingNoteOff(), -1);
    EXPECT_TRUE (in.sounding.scheduledNoteOffs().empty());
}

//==============================================================================
// A queued note-on whose note the resolver has given up while it waited must not be left
// sounding with nothing that would ever release it.
TEST_F (SchedulerTest, QueuedNoteIsDroppedWhenAnotherNoteAlreadySounds)
{
    // An octave-shift legato has already sent 50; the older queued 62 falls due at the next tick.
    own::sounding (in).makeCurrent (50, "d2");
    trackOnly (in, { 50 });
    in.queueNoteOn (62, 0);
    startTicking();
    rig.advance (2);

    EXPECT_TRUE (rig.log.contains ("Dropping queued note 62: note 50 is already sounding")) << context();
    EXPECT_FALSE (in.scheduler.hasQueuedNoteOn());
    const auto& wire = rig.wire.messages;
    EXPECT_TRUE (std::none_of (wire.begin(), wire.end(), [] (const SentMessage& m) { return m.message.isNoteOn(); }))
        << context();
}

TEST (SchedulerReleasedWhileQueued, NoteGivenUpWhileQueuedGetsAShortLife)
{
    const struct { const char* name; const char* keysHeld; bool noteHold; } cases[] = {
        { "only an octave key still down", "2", false },
        { "note hold on, nothing held yet", "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& in = rig.instrument;
        own::heldKeys (in).holdKeys (keys (c.keysHeld));
        own::sounding (in).noteHold.switchTo (c.noteHold);
        in.queueNoteOn (62, 0); // the resolver has already released 62: currentNote is -1
        in.restartScheduler (2);
        rig.advance (2);

        EXPECT_TRUE (rig.log.contains ("Quick-tap detected: Scheduling note-off in 90ms")) << rig.log.dump();
        ASSERT_EQ (in.sounding.scheduledNoteOffs().size(), 1u);
        EXPECT_FALSE (in.sounding.scheduledNoteOffs()[0].quickTap) << "kept even if the pending slot changes";

        in.cancelPendingNoteOff(); // another release takes the slot
        rig.advance (100);
        EXPECT_TRUE (rig.log.contains ("Processing tracked note-off for note 62"));
        EXPECT_EQ (toHex (rig.wire.messages.back().message), "80 3e 40") << rig.wire.dump();
        EXPECT_TRUE (in.sounding.trackedNotes().empty());
    }
}

TEST_F (SchedulerTest, NextCommittedNoteEndsAShortTapThatIsStillSounding)
{
    in.queueNoteOn (62, 30);
    startTicking();
    rig.advance (30); // 62 sounds as a quick tap, its release due 90 ms later
    ASSERT_EQ (in.sounding.pendingNoteOff(), 62);

    in.queueNoteOn (64, 20);
    own::sounding (in).makeCurrent (64, "e3");
    startTicking(); // as every note change decision does
    rig.advance (20);

    const auto wire = sent (rig.wire);
    const auto on64 = std::find_if (wire.begin(), wire.end(), [] (const Sent& m) { return m.hex == "90 40 3c"; });
    ASSERT_NE (on64, wire.end()) << context();
    ASSERT_GE (on64 - wire.begin(), 2);
    EXPECT_EQ ((on64 - 2)->hex, "80 3e 40") << "62 ends as 64 starts";
    EXPECT_EQ ((on64 - 1)->hex, "80 40 00");
    EXPECT_EQ ((on64 - 2)->time, on64->time);

    rig.advance (200);
    const auto later = sent (rig.wire);
    const auto offs62 = std::count_if (later.begin(), later.end(), [] (const Sent& m) { return m.hex == "80 3e 40"; });
    EXPECT_EQ (offs62, 1) << "the tap's own record finds it released";
}

//==============================================================================
TEST (SchedulerHoldTransition, QueuedNoteIsHeldBackOnlyInsideTheProtectionWindow)
{
    const struct { const char* name; std::uint32_t sinceTransition; int queued; bool sent; } cases[] = {
        { "held note inside the window",      0,   62, false },
        { "held note after the window",       300, 62, true },
        { "another note inside the window",   0,   65, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& in = rig.instrument;
        own::sounding (in).noteHold.switchTo (true);
        own::sounding (in).noteHold.hold (62, "d3");
        own::sounding (in).noteHold.startTransition (rig.clock.nowMs() + 30 - c.sinceTransition);
        in.schedulePendingNoteOff (60, rig.clock.nowMs() + 1000);
        in.queueNoteOn (c.queued, 30);
        in.restartScheduler (2);
        rig.advance (30);

        const bool noteOnSent = std::any_of (rig.wire.messages.begin(), rig.wire.messages.end(),
                                             [] (const SentMessage& m) { return m.message.isNoteOn(); });
        EXPECT_EQ (noteOnSent, c.sent) << rig.wire.dump();
        EXPECT_EQ (rig.log.contains ("NOTE HOLD PROTECTION: Preventing double-trigger during transition"), ! c.sent);
        EXPECT_NE (in.sounding.pendingNoteOff(), 60) << "the pending note-off is cleared either way";
        EXPECT_FALSE (in.scheduler.hasQueuedNoteOn());
        EXPECT_EQ (in.sounding.noteHold.transitionActive(), c.sinceTransition < 300);

        if (c.sent)
        {
            EXPECT_TRUE (rig.log.contains ("NOTE HOLD MODE: Allowing queued note retrigger as part of hold mode transition"));
        }
    }
}

//==============================================================================
TEST (SchedulerPendingNoteOff, HeldNotesAreProtectedAndOthersReleasedOnTime)
{
    enum class Hold { none, noteHold, qHold };
    const struct { const char* name; Hold hold; bool sent; } cases[] = {
        { "no hold", Hold::none, true },
        { "note hold mode keeps it", Hold::noteHold, false },
        { "Q hold keeps it", Hold::qHold, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& in = rig.instrument;

        if (c.hold == Hold::noteHold)
        {
            own::sounding (in).noteHold.switchTo (true);
            own::sounding (in).noteHold.hold (62, "");
            own::sounding (in).makeCurrent (62, "");
        }
        else if (c.hold == Hold::qHold)
        {
            own::sounding (in).qHold.start (62, "");
            own::sounding (in).makeCurrent (62, "");
        }

        trackOnly (in, { 62 });
        const auto due = rig.clock.nowMs() + 15;
        in.schedulePendingNoteOff (62, due);
        in.restartScheduler (2);
        rig.advance (14);
        EXPECT_EQ (in.sounding.pendingNoteOff(), 62) << "never early";

        rig.advance (2);
        EXPECT_EQ (in.sounding.pendingNoteOff(), -1);

        if (c.sent)
        {
            ASSERT_EQ (rig.wire.messages.size(), 1u) << rig.wire.dump();
            EXPECT_EQ (toHex (rig.wire.messages[0].message), "80 3e 40");
            EXPECT_EQ (rig.wire.messages[0].time, due) << "on time, not on a tick grid";
            EXPECT_TRUE (rig.log.contains ("Fixed-latency note off: 62"));
            EXPECT_TRUE (in.sounding.trackedNotes().empty());
        }
        else
        {
            EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();
            EXPECT_TRUE (rig.log.contains ("NOTE HOLD PROTECTION: Preventing scheduled release of held note 62"));
            EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 62 });
        }
    }
}

//==============================================================================
TEST (SchedulerHighLatency, LongLatencyNoteWithoutKeysGetsAnEmergencyNoteOff)
{
    const struct { const char* name; int latency; std::uint32_t sinceNoteOn; bool noteHold; int pending; bool fires; } cases[] = {
        { "latency 40, 321 ms",           40, 321, false, -1, true },
        { "latency 40, exactly 8 x L",    40, 320, false, -1, false },
        { "latency 30 never",             30, 5000, false, -1, false },
        { "latency 50, hold on",          50, 900, true, -1, false },
        { "latency 50, release pending",  50, 900, false, 62, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& in = rig.instrument;
        in.settings.latencyMs = c.latency;
        own::sounding (in).makeCurrent (62, "d3");
        own::sounding (in).noteStruck (rig.clock.nowMs() + 2 - c.sinceNoteOn);
        own::sounding (in).noteHold.switchTo (c.noteHold);

        if (c.pending != -1)
            in.schedulePendingNoteOff (c.pending, rig.clock.nowMs() + 10000);

        in.restartScheduler (2);
        rig.advance (2);

        const auto line = "HIGH LATENCY VALIDATION: Scheduling emergency note-off for note 62";
        EXPECT_EQ (rig.log.contains (line), c.fires) << rig.log.dump();

        if (c.fires)
        {
            EXPECT_EQ (in.sounding.pendingNoteOff(), 62);
            EXPECT_EQ (in.sounding.pendingNoteOffTime(), rig.clock.nowMs() + 120);

            rig.advance (120);
            EXPECT_TRUE (rig.log.contains ("Fixed-latency note off: 62"));
            EXPECT_EQ (in.sounding.pendingNoteOff(), -1);
        }
    }
}

//==============================================================================
// The stuck-note watch. A Q hold keeps another note (50), so the resolver sustains and leaves
// the current note 62 alone; 62 is not in the tracked list, so only the pending slot and the
// timeout can end it.
class StuckNoteWatch : public SchedulerTest
{
protected:
    void SetUp() override
    {
        own::sounding (in).qHold.start (50, "d2");
        own::sounding (in).makeCurrent (62, "d3");
    }
};

TEST_F (StuckNoteWatch, SchedulesTheMissingNoteOffThenReleasesAfterTheTimeout)
{
    const auto start = now() + 2;
    startTicking();
    rig.advance (2);

    EXPECT_TRUE (in.scheduler.stuckCheckRunning());
    EXPECT_EQ (in.scheduler.stuckCheckStart(), start);
    EXPECT_TRUE (rig.log.contains ("SAFETY CHECK: Scheduling missing note-off for note 62 in 90ms"));
    EXPECT_EQ (in.sounding.pendingNoteOff(), 62);
    ASSERT_EQ (in.sounding.scheduledNoteOffs().size(), 1u);
    EXPECT_FALSE (in.sounding.scheduledNoteOffs()[0].quickTap);

    rig.advance (1000);

    const auto wire = sent (rig.wire);
    ASSERT_EQ (wire.size(), 2u) << context();
    EXPECT_EQ (wire[0].hex, "80 3e 40");
    EXPECT_EQ (wire[0].time, start + 90) << "the missing note-off";
    EXPECT_EQ (wire[1].hex, "80 3e 40");
    EXPECT_EQ (wire[1].time, start + 561) << "first moment more than 2 x 30 + 500 ms after the start";

    EXPECT_EQ (rig.log.linesStartingWith ("All keys released, starting stuck note detection timer").size(), 1u);
    EXPECT_TRUE (rig.log.containsInOrder ({ "Fixed-latency note off: 62", "Stuck note detected after timeout",
                                            "Safety check: releasing stuck note: 62" }));
    EXPECT_EQ (in.sounding.currentNote(), -1);
    EXPECT_TRUE (in.sounding.currentNoteName().empty());
    EXPECT_FALSE (in.scheduler.stuckCheckRunning());
}

TEST_F (StuckNoteWatch, TimeoutScalesWithLatency)
{
    in.settings.latencyMs = 50;
    const auto start = now() + 2;
    startTicking();
    rig.advance (1000);

    const auto wire = sent (rig.wire);
    ASSERT_EQ (wire.size(), 2u) << context();
    EXPECT_EQ (wire[0].time, start + 50);
    EXPECT_EQ (wire[1].time, start + 601);
}

TEST_F (StuckNoteWatch, NoMissingNoteOffWhenOneIsAlreadyPending)
{
    in.schedulePendingNoteOff (62, now() + 40);
    startTicking();
    rig.advance (2);

    EXPECT_TRUE (rig.log.contains ("All keys released, starting stuck note detection timer"));
    EXPECT_FALSE (rig.log.contains ("SAFETY CHECK: Scheduling missing note-off for note 62 in 90ms"));
    EXPECT_TRUE (in.sounding.scheduledNoteOffs().empty());
}

TEST_F (StuckNoteWatch, NoteProtectedByEveryHoldStopsTheWatch)
{
    startTicking();
    rig.advance (10);
    ASSERT_TRUE (in.scheduler.stuckCheckRunning());

    // The Q hold now keeps the current note. With one tracked note, a hold on and a silence
    // longer than two seconds, only the watch itself can refresh the activity time.
    own::sounding (in).qHold.start (62, "d3");
    trackOnly (in, { 62 });
    own::scheduler (in).recordActivity (now() - 3000);
    in.wakeScheduler(); // the hold was taken through a key or control, which wakes the tick
    rig.advance (1);
    EXPECT_FALSE (in.scheduler.stuckCheckRunning());
    EXPECT_EQ (in.scheduler.lastActivityTime(), now()) << "a hold with a note counts as activity";
}

TEST_F (StuckNoteWatch, HeldNoteIsNeverReleasedAndBecomesTheNoteHoldNote)
{
    // Note hold keeps 50 while the Q hold keeps 62: 62 is held, but not by every hold.
    own::sounding (in).noteHold.switchTo (true);
    own::sounding (in).noteHold.hold (50, "d2");
    own::sounding (in).qHold.start (62, "d3");
    startTicking();
    rig.advance (1000);

    EXPECT_TRUE (rig.wire.messages.empty()) << context();
    EXPECT_FALSE (rig.log.contains ("SAFETY CHECK: Scheduling missing note-off for note 62 in 90ms"));
    EXPECT_TRUE (rig.log.containsInOrder ({ "Stuck note detected after timeout",
                                            "NOTE HOLD PROTECTION: Preventing release of held note via stuck note detection",
                                            "NOTE HOLD MODE: Updated held note to 62" }));
    EXPECT_EQ (in.sounding.noteHold.note(), 62);
    EXPECT_EQ (in.sounding.noteHold.noteName(), "d3");
    EXPECT_EQ (in.sounding.currentNote(), 62);
    EXPECT_FALSE (in.scheduler.stuckCheckRunning());
}

TEST_F (StuckNoteWatch, WatchIsOffWithMidiInactive)
{
    in.settings.midiActive = false;
    startTicking();
    rig.advance (1000);

    EXPECT_FALSE (rig.log.contains ("All keys released, starting stuck note detection timer"));
    EXPECT_TRUE (rig.wire.messages.empty());
}

//==============================================================================
// The panic: two tracked notes, no keys held, no current note; the timer is restarted with a
// long interval so that the next tick comes after the gap.
TEST (SchedulerPanic, ReleasesTrackedNotesOnlyAfterTwoToSixtySecondsOfSilence)
{
    const struct { std::uint32_t gap; bool panics; } cases[] = {
        { 1999, false }, { 2000, true }, { 5000, true }, { 59999, true }, { 60000, false }, { 70000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("gap " + std::to_string (c.gap));
        Rig rig;
        auto& in = rig.instrument;
        trackOnly (in, { 60, 62 });
        own::sounding (in).setNoteSounding (true);
        own::scheduler (in).recordActivity (rig.clock.nowMs());
        in.restartScheduler ((int) c.gap);
        rig.advance (c.gap);

        if (c.panics)
        {
            EXPECT_EQ (hexes (rig.wire), (std::vector<std::string> { "80 3c 40", "80 3e 40", "b0 7b 00" }));
            EXPECT_TRUE (rig.log.containsInOrder ({
                "PANIC BUTTON: Releasing 2 stuck notes after " + std::to_string (c.gap) + "ms of inactivity",
                "Releasing stuck note: 60",
                "Releasing stuck note: 62",
            })) << rig.log.dump();
            EXPECT_TRUE (in.sounding.trackedNotes().empty());
            EXPECT_FALSE (in.sounding.noteSounding());
            EXPECT_EQ (in.scheduler.lastActivityTime(), rig.clock.nowMs());
        }
        else
        {
            EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();
            EXPECT_EQ (in.sounding.trackedNotes().size(), 2u);
        }
    }
}

TEST (SchedulerPanic, AfterALongerGapItStaysQuietOnLaterTicksToo)
{
    Rig rig;
    auto& in = rig.instrument;
    trackOnly (in, { 60, 62 });
    own::scheduler (in).recordActivity (rig.clock.nowMs());
    in.restartScheduler (70000);
    rig.advance (70000);
    rig.advance (3000);

    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_TRUE (rig.log.linesStartingWith ("PANIC BUTTON").empty());
}

TEST (SchedulerPanic, SparesTheNoteOfAHoldAndMakesItCurrent)
{
    enum class Hold { noteHold, qHold };

    for (auto hold : { Hold::noteHold, Hold::qHold })
    {
        SCOPED_TRACE (hold == Hold::noteHold ? "note hold" : "Q hold");
        Rig rig;
        auto& in = rig.instrument;

        if (hold == Hold::noteHold)
        {
            own::sounding (in).noteHold.switchTo (true);
            own::sounding (in).noteHold.hold (62, "d3");
        }
        else
        {
            own::sounding (in).qHold.start (62, "d3");
        }

        // 60 was left sounding beside the held note.
        own::sounding (in).makeCurrent (60, "c3");
        trackOnly (in, { 60, 62 });
        own::scheduler (in).recordActivity (rig.clock.nowMs());
        in.restartScheduler (5000);
        rig.advance (5000);

        EXPECT_EQ (hexes (rig.wire), (std::vector<std::string> { "80 3c 40", "b0 7b 00" }));
        EXPECT_TRUE (rig.log.containsInOrder ({ "PANIC BUTTON: Releasing 2 stuck notes after 5000ms of inactivity",
                                                "Releasing stuck note: 60",
                                                "PANIC PROTECTION: Preserving held note 62" })) << rig.log.dump();
        EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 62 });
        EXPECT_EQ (in.sounding.currentNote(), 62);
        EXPECT_EQ (in.sounding.currentNoteName(), "d3");
        EXPECT_TRUE (in.sounding.noteSounding());
        EXPECT_EQ (in.sounding.pendingNoteOff(), -1) << "the missing note-off for 60 was cleared by the panic";

        // The record of that missing note-off finds 60 gone and sends nothing more.
        rig.wire.clear();
        rig.advance (200);
        EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();
    }
}

TEST (SchedulerPanic, AHoldWithASingleTrackedNoteIsLeftAlone)
{
    Rig rig;
    auto& in = rig.instrument;
    own::sounding (in).noteHold.switchTo (true);   // on, but without a held note: nothing refreshes the activity time
    trackOnly (in, { 60 });
    own::scheduler (in).recordActivity (rig.clock.nowMs());
    in.restartScheduler (5000);
    rig.advance (5000);

    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_EQ (in.scheduler.lastActivityTime(), rig.clock.nowMs() - 5000);
}

//==============================================================================
TEST_F (SchedulerTest, ReleaseBufferHoldsBackThePanic)
{
    trackOnly (in, { 60 });
    own::scheduler (in).recordActivity (now() - 5000);
    own::scheduler (in).startReleaseBuffer (now());
    startTicking();

    rig.advance (28);
    EXPECT_TRUE (rig.wire.messages.empty()) << context();
    EXPECT_TRUE (in.scheduler.releaseBufferActive());

    rig.advance (2);
    EXPECT_FALSE (in.scheduler.releaseBufferActive());
    EXPECT_EQ (hexes (rig.wire), (std::vector<std::string> { "80 3c 40", "b0 7b 00" }));
}

TEST_F (SchedulerTest, DuringTheReleaseBufferOnlyTheResolverAndPanicRest)
{
    // A Q hold is on, so every resolver call writes a line.
    own::sounding (in).qHold.start (62, "d3");
    own::sounding (in).makeCurrent (65, "f3"); // the resolver makes a queued note current at once
    trackOnly (in, { 60, 62 });
    in.schedulePendingNoteOff (60, now() + 10);
    in.queueNoteOn (65, 20);
    own::scheduler (in).startReleaseBuffer (now());
    startTicking();

    rig.advance (28);
    EXPECT_TRUE (rig.log.contains ("Fixed-latency note off: 60")) << "pending note-offs still go out";
    EXPECT_TRUE (rig.log.contains ("Fixed-latency note on (commit-once-queued): 65 (velocity: 70)"))
        << "queued note-ons still go out";
    EXPECT_TRUE (rig.log.linesStartingWith ("NOTE HOLD ACTIVE in processCurrentKeys").empty())
        << "the resolver does not run inside the buffer";
    EXPECT_TRUE (rig.log.linesStartingWith ("Keys released but note is queued").empty());
}

TEST_F (SchedulerTest, ResolverRunsAgainOnceTheReleaseBufferEnds)
{
    // Needs the resolver: with a Q hold on the current note and no keys, each call writes a line.
    own::sounding (in).qHold.start (62, "d3");
    own::sounding (in).makeCurrent (62, "d3");
    own::scheduler (in).startReleaseBuffer (now());
    startTicking();

    rig.advance (28);
    EXPECT_TRUE (rig.log.linesStartingWith ("NOTE HOLD ACTIVE in processCurrentKeys").empty());

    // The tick that ends the buffer runs the resolver; with no key held and nothing due after
    // it, the scheduler then sleeps.
    rig.advance (10);
    EXPECT_EQ (rig.log.linesStartingWith ("NOTE HOLD ACTIVE in processCurrentKeys").size(), 1u) << rig.log.dump();
    EXPECT_FALSE (rig.panel.timerRunning);
}

//==============================================================================
TEST (SchedulerClockWrap, DueTimesAcrossTheCounterWrapAreNeitherEarlyNorLost)
{
    Rig rig;
    auto& in = rig.instrument;
    rig.clock.set (0xfffffff0u);
    own::scheduler (in).recordActivity (rig.clock.nowMs());

    in.queueNoteOn (62, 30); // due at 0x0000000e, after the wrap
    in.restartScheduler (2);

    rig.advance (28);
    EXPECT_TRUE (rig.wire.messages.empty()) << "not committed before the wrap";

    rig.advance (2);
    ASSERT_EQ (rig.wire.messages.size(), 2u);
    EXPECT_EQ (rig.wire.messages[1].time, 0x0000000eu);

    // The quick-tap release falls due 90 ms later, also on the far side of the wrap.
    rig.advance (89);
    EXPECT_EQ (rig.wire.messages.size(), 2u);
    rig.advance (1);
    EXPECT_EQ (rig.wire.messages.size(), 4u) << rig.wire.dump();
    EXPECT_TRUE (rig.log.linesStartingWith ("PANIC BUTTON").empty());
}

TEST (SchedulerClockWrap, StuckTimeoutAndPanicMeasureAcrossTheWrap)
{
    Rig rig;
    auto& in = rig.instrument;
    rig.clock.set (0xffffff00u);
    own::scheduler (in).recordActivity (rig.clock.nowMs());
    own::sounding (in).qHold.start (50, "");
    own::sounding (in).makeCurrent (62, "");
    in.restartScheduler (2);
    rig.advance (1000);

    EXPECT_TRUE (rig.log.contains ("Safety check: releasing stuck note: 62"));
    EXPECT_EQ (rig.wire.messages.back().time, 0xffffff00u + 2 + 561);
}

} // namespace
TEST (SchedulerQuietTicks, AHeldChordWakesTheTimerAtMostOncePerWindowYetEveryTickRuns)
{
    // "f" and "i" are one key of each hand: every tick of an open window writes the right-hand
    // priority line, so the lines count the ticks that ran, and the timer's arms the wake-ups.
    test::Rig rig;
    rig.press ("fi");
    rig.advance (200); // the note has sounded; the chord is re-evaluated window after window
    rig.instrument.runQuietTicksDue();
    rig.log.clear();
    rig.panel.timerArms.clear();

    rig.advance (600);
    rig.instrument.runQuietTicksDue(); // as any event would, before it is handled

    // A window closes latencyMs (30) after it opened, and the tick that closes it opens the next:
    // 600 ms hold 20 windows, each of 15 ticks that add the candidate. All of them run, each at
    // its own time, yet the timer wakes about once per window.
    const auto opened = rig.log.linesStartingWith ("Starting dynamic fingering window at ");
    EXPECT_EQ (opened.size(), 20u);
    EXPECT_EQ (rig.log.linesStartingWith ("Selected fingering with 2 keys, note: 77").size(), 20u);
    EXPECT_EQ (rig.log.linesStartingWith ("LEFT-TO-RIGHT TRANSITION: Using right hand note priority").size(), 20u * 15);
    EXPECT_LE (rig.panel.timerArms.size(), 21u) << "one wake-up per window, not one per tick";
    EXPECT_TRUE (rig.wire.messages.empty() || rig.wire.messages.back().time < rig.clock.nowMs() - 600) << "nothing more is sent";

    for (size_t i = 1; i < opened.size(); ++i)
    {
        const auto at = [&] (size_t k) { return std::stoul (opened[k].substr (opened[k].rfind (' ') + 1)); };
        EXPECT_EQ (at (i) - at (i - 1), 30u) << opened[i];
    }
}

TEST (SchedulerQuietTicks, AnEventInTheMiddleOfASleepComesAfterEveryEarlierTick)
{
    // An auto-repeat 1..29 ms into a window: the ticks owed up to then (one every 2 ms) run first, each writing
    // its line, so the event finds the state they leave and the log keeps their order.
    for (std::uint32_t into = 1; into < 30; ++into)
    {
        test::Rig rig;
        rig.press ("fi");
        rig.advance (200);
        rig.instrument.runQuietTicksDue();
        rig.advance (30 - (rig.clock.nowMs() - rig.instrument.resolver.dynamicWindowStart()) % 30); // a window has just opened
        rig.instrument.runQuietTicksDue();
        rig.log.clear();
        rig.advance (into);
        rig.repeatKey ('f');

        const auto& lines = rig.log.lines;
        const auto event = std::find_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.rfind ("Key State Changed", 0) == 0; });
        const auto ticksBefore = std::count (lines.begin(), event, "LEFT-TO-RIGHT TRANSITION: Using right hand note priority");
        EXPECT_EQ (ticksBefore, into / 2) << into << "\n" << rig.log.dump();
    }
}

/** The messages on the wire that an owed tick sent, late: none may ever be. */
std::vector<std::string> lateMessages (const Wire& wire)
{
    std::vector<std::string> late;

    for (const auto& m : wire.messages)
        if (auto what = lateness (m); ! what.empty())
            late.push_back (std::move (what));

    return late;
}

TEST (SchedulerQuietTicks, ASettledChordSleepsThroughItsClosingsYetEachOneRunsAtItsTime)
{
    // Also with the counter wrapping in the middle of the hold.
    for (std::uint32_t start : { 1'000'000u, 0xffffffffu - 700 })
    {
        SCOPED_TRACE (start);
        test::Rig rig;
        rig.clock.set (start);
        rig.press ("fi");
        rig.advance (200); // the note sounds, and a closing has found it sounding
        ASSERT_TRUE (rig.instrument.heldChordSettled());
        rig.log.clear();
        rig.panel.timerArms.clear();
        const auto sentBefore = rig.wire.messages.size();

        rig.advance (1000);
        rig.instrument.runQuietTicksDue(); // as any event would, before it is handled

        // A closing every 30 ms holds the note, each at its own time; the timer wakes only every
        // 100 ms, so the ticks it owes stay few.
        const auto opened = rig.log.linesStartingWith ("Starting dynamic fingering window at ");
        ASSERT_GE (opened.size(), 33u);
        EXPECT_EQ (rig.log.linesStartingWith ("Holding same note: 77").size(), opened.size());

        for (size_t i = 1; i < opened.size(); ++i)
        {
            const auto at = [&] (size_t k) { return static_cast<std::uint32_t> (std::stoul (opened[k].substr (opened[k].rfind (' ') + 1))); };
            EXPECT_EQ (static_cast<std::uint32_t> (at (i) - at (i - 1)), 30u) << opened[i];
        }

        EXPECT_LE (rig.panel.timerArms.size(), 11u) << "one wake-up per 100 ms, not one per closing";
        EXPECT_EQ (rig.wire.messages.size(), sentBefore) << rig.wire.dump();

        // Letting go: the owed ticks run first, and the note ends at the very moment of the release.
        rig.advance (17);
        const auto releasedAt = rig.clock.nowMs();
        rig.release ("fi");
        ASSERT_EQ (rig.wire.messages.size(), sentBefore + 1);
        EXPECT_EQ (toHex (rig.wire.messages.back().message), "80 4d 40");
        EXPECT_EQ (rig.wire.messages.back().time, releasedAt);
        EXPECT_TRUE (lateMessages (rig.wire).empty());
    }
}

TEST (SchedulerQuietTicks, AChangeToWhatAClosingReadsWakesTheTimerForTheNextClosing)
{
    // Each change leaves the held chord to be resolved anew at the next closing. Were the timer to
    // sleep on through that closing, what it sends would come from an owed tick, late.
    struct Case
    {
        const char* name;
        std::function<void (Rig&)> change;
        int noteStruck; ///< the note the next closing strikes, or -1 for none
    };

    const std::vector<Case> cases {
        { "the key list transposes", [] (Rig& r) { r.instrument.onKeyListChanged (Transposition (2), "D"); }, 79 },
        { "the alto switch", [] (Rig& r) { r.instrument.onAltoToggleClicked (true); }, 80 },
        { "MIDI off and on again", [] (Rig& r) { r.instrument.onMidiToggleClicked (false); r.instrument.onMidiToggleClicked (true); }, 77 },
        { "another key pressed and let go", [] (Rig& r) { r.press ("k"); r.advance (6); r.release ("k"); }, -1 },
        { "a longer latency", [] (Rig& r) { r.instrument.onLatencyChanged (50); }, -1 },
        { "note hold on", [] (Rig& r) { r.instrument.onHoldToggleClicked (true); }, -1 },
    };

    for (const auto& c : cases)
    {
        for (std::uint32_t into : { 3u, 29u, 71u })
        {
            SCOPED_TRACE (std::string (c.name) + ", " + std::to_string (into) + " ms into the sleep");
            test::Rig rig;
            rig.press ("fi");
            rig.advance (200);
            ASSERT_TRUE (rig.instrument.heldChordSettled());
            rig.advance (into);

            const auto changedAt = rig.clock.nowMs();
            c.change (rig);
            rig.advance (400);

            EXPECT_EQ (lateMessages (rig.wire), std::vector<std::string> {}) << rig.wire.dump();

            if (c.noteStruck < 0)
                continue;

            const auto struck = std::find_if (rig.wire.messages.begin(), rig.wire.messages.end(), [&] (const SentMessage& m)
            {
                return m.time >= changedAt && m.message.isNoteOn() && m.message.data1() == c.noteStruck;
            });

            ASSERT_NE (struck, rig.wire.messages.end()) << rig.wire.dump();
            // The next closing comes within a window, and its note a latency later.
            EXPECT_LE (struck->time - changedAt, 2u * 30 + 2) << rig.wire.dump();
        }
    }
}

} // namespace quill::test
