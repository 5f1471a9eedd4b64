// The single send path: guarded note-on and note-off, the duplicate guard, the full cleanup and
// the focus resets, checked byte for byte on a recording port.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

// Flattens the wire into hex strings in send order and drops the times, so a comparison against it
// pins the bytes and their sequence but not the moment of sending.
std::vector<std::string> hexes (const Wire& wire)
{
    std::vector<std::string> result;

    for (const auto& m : wire.messages)
        result.push_back (toHex (m.message));

    return result;
}

using Hexes = std::vector<std::string>;

// GoogleTest builds a fresh fixture for each TEST_F, so every test starts with its own rig, clock,
// wire and log. Tests that need a rig without a port, or one rig per case, use plain TEST instead.
class OutputPathTest : public ::testing::Test
{
protected:
    Rig rig;
    // Bound to a member of rig, so it has to stay declared after it: members are initialised in
    // declaration order.
    Instrument& in = rig.instrument;

    // Steps relative to the current time, which lets a test place its next strike inside or
    // outside the duplicate gap, 60 ms at the rig's default latency.
    void wait (std::uint32_t ms) { rig.clock.set (rig.clock.nowMs() + ms); }
};

//==============================================================================
TEST_F (OutputPathTest, SendMidiMessageGoesStraightToThePort)
{
    // Channels count from 1 in the API and from 0 on the wire: channel 5 becomes the low nibble 4
    // of b4, and controller 121 is 0x79.
    in.sendMidiMessage (MidiMessage::controller (5, 121, 0));
    EXPECT_EQ (hexes (rig.wire), (Hexes { "b4 79 00" }));
    EXPECT_TRUE (rig.log.lines.empty());
}

TEST (OutputPathNoPort, EverythingIsDroppedButTheBookkeepingGoesOn)
{
    // Passing false builds the rig without an output port; MIDI itself stays on, so the note-on
    // below still succeeds.
    Rig rig (false);
    auto& in = rig.instrument;

    in.sendMidiMessage (MidiMessage::controller (1, 123, 0));
    EXPECT_TRUE (in.sendNoteOn (62, 70));
    EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 62 });
    EXPECT_EQ (in.sounding.lastTriggerTimes()[62], rig.clock.nowMs());

    // The guard still applies without a port.
    rig.clock.set (rig.clock.nowMs() + 10);
    // 10 ms is short of the 60 ms gap, and 62 is still tracked although nothing was sent, so the
    // strike counts as a duplicate.
    EXPECT_FALSE (in.sendNoteOn (62, 70));

    in.sendNoteOff (62);
    EXPECT_TRUE (in.sounding.trackedNotes().empty());
    EXPECT_TRUE (rig.wire.messages.empty());
}

TEST_F (OutputPathTest, APortThatThrowsIsLoggedAndTheNextMessageStillGoesOut)
{
    // The replacement port records on the same wire. Its throwOnSend list has to be filled before
    // the move below, which hands the port over to the devices.
    auto port = std::make_unique<RecordingPort> (rig.clock, rig.wire);
    port->throwOnSend = { 0 };
    own::devices (in).useOutput (std::move (port));

    // The first message of the note-on (the release before the strike) throws.
    EXPECT_TRUE (in.sendNoteOn (62, 70));

    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "ERROR sending MIDI message: port refused message 0" }));
    // The refused release 80 3e 00 is missing from the wire, while the strike after it arrives:
    // each message fails on its own, and the note still counts as struck.
    EXPECT_EQ (hexes (rig.wire), (Hexes { "90 3e 46" }));
    EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 62 });
}

//==============================================================================
TEST_F (OutputPathTest, FirstNoteOnReleasesThenStrikes)
{
    EXPECT_TRUE (in.sendNoteOn (62, 70));
    // Note 62 is 0x3e and velocity 70 is 0x46. The release before a strike carries velocity 0,
    // whereas sendNoteOff uses 64, so the two kinds of release can be told apart on the wire.
    EXPECT_EQ (hexes (rig.wire), (Hexes { "80 3e 00", "90 3e 46" }));
    EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 62 });
    EXPECT_EQ (in.sounding.lastTriggerTimes()[62], rig.clock.nowMs());
    EXPECT_TRUE (rig.log.lines.empty());
}

TEST_F (OutputPathTest, StrikingAnotherNoteReleasesTheCurrentOneFirst)
{
    in.sendNoteOn (60, 70);
    own::sounding (in).makeCurrent (60, ""); // the caller's decision
    rig.wire.clear();

    EXPECT_TRUE (in.sendNoteOn (62, 70));
    // Two releases come before the strike: first the current note 60 (0x3c), then 62 itself. The
    // strike also drops 60 from the tracked notes, though currentNote still names it.
    EXPECT_EQ (hexes (rig.wire), (Hexes { "80 3c 00", "80 3e 00", "90 3e 46" }));
    EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 62 });
    EXPECT_EQ (in.sounding.currentNote(), 60) << "the caller moves currentNote";
}

TEST_F (OutputPathTest, ReStrikingTheCurrentNoteSendsOffThenOn)
{
    in.sendNoteOn (62, 70);
    own::sounding (in).makeCurrent (62, "");
    // Exactly the default gap. The guard refuses a strike below the gap and not at it, so 60 ms is
    // just enough.
    wait (60);
    rig.wire.clear();

    EXPECT_TRUE (in.sendNoteOn (62, 90));
    // The current note and the struck note are the same here, so one release goes out instead of
    // two.
    EXPECT_EQ (hexes (rig.wire), (Hexes { "80 3e 00", "90 3e 5a" }));
    EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 62 }) << "tracked once";
}

TEST_F (OutputPathTest, VelocityKeepsItsLowByteCappedAt127)
{
    // The low byte is taken first and the cap applied second. 200 fits in a byte and is capped to
    // 0x7f; 300 is 0x12c, which leaves 0x2c, or 44. Capping first would turn 300 into 0x7f as
    // well.
    const struct { int velocity; std::string noteOn; } cases[] = {
        { 70, "90 3c 46" }, { 127, "90 3c 7f" }, { 200, "90 3c 7f" }, { 300, "90 3c 2c" },
    };

    for (const auto& c : cases)
    {
        rig.wire.clear();
        // Every case strikes note 60 again, so the clock has to pass the duplicate gap or the
        // later strikes would be refused.
        wait (1000);
        ASSERT_TRUE (in.sendNoteOn (60, c.velocity));
        EXPECT_EQ (hexes (rig.wire).back(), c.noteOn) << "velocity " << c.velocity;
    }
}

TEST_F (OutputPathTest, OutOfRangeNotesAndMidiOffAreRefusedSilently)
{
    // -1 and 128 sit just outside the valid range 0 to 127.
    for (int note : { -1, 128, 1000 })
    {
        EXPECT_FALSE (in.sendNoteOn (note, 70)) << note;
        // Gives the refused note-off a tracked list it could damage, so the check below shows that
        // 60 survives.
        trackOnly (in, { 60 });
        in.sendNoteOff (note);
        EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 60 });
    }

    in.settings.midiActive = false;
    EXPECT_FALSE (in.sendNoteOn (62, 70));
    in.sendNoteOff (60);
    EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 60 });
    // A refused strike records no trigger time, so the entry for 62 stays empty.
    EXPECT_EQ (in.sounding.lastTriggerTimes()[62], std::nullopt);

    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_TRUE (rig.log.lines.empty());
}

TEST_F (OutputPathTest, NoteOffReleasesWithVelocity64AndForgetsTheNote)
{
    trackOnly (in, { 60, 62 });
    in.sendNoteOff (62);
    in.sendNoteOff (64); // not tracked: still sent, a note-off never hurts

    // In the second message 40 stands for two things: note 64, then release velocity 64.
    EXPECT_EQ (hexes (rig.wire), (Hexes { "80 3e 40", "80 40 40" }));
    EXPECT_EQ (in.sounding.trackedNotes(), std::vector<int> { 60 });
}

//==============================================================================
TEST (OutputPathDuplicateGuard, RefusesTheSameNoteWithinTheMinimumGap)
{
    // The gap is twice the latency but at least 50 ms: latency 30 needs 60, latency 10 would give
    // 20 and is raised to 50, latency 25 lands on 50 exactly, and latency 50 needs 100. The pairs
    // 59/60, 49/50 and 99/100 pin the edge, where an elapsed time equal to the gap passes.
    const struct { int latency; std::uint32_t elapsed; bool refused; std::uint32_t gap; } cases[] = {
        { 30, 40, true, 60 }, { 30, 59, true, 60 }, { 30, 60, false, 60 },
        { 10, 49, true, 50 }, { 25, 49, true, 50 }, { 25, 50, false, 50 },
        { 50, 99, true, 100 }, { 50, 100, false, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("latency " + std::to_string (c.latency) + ", " + std::to_string (c.elapsed) + " ms");
        Rig rig;
        auto& in = rig.instrument;
        in.settings.latencyMs = c.latency;
        ASSERT_TRUE (in.sendNoteOn (62, 70));

        // Another note sounds now: a refused strike must not even release it.
        own::sounding (in).makeCurrent (65, "");
        rig.clock.set (rig.clock.nowMs() + c.elapsed);
        rig.wire.clear();

        // 62 is refused even though 65 is now the current note, so the guard does not depend on
        // which note is current.
        EXPECT_EQ (in.sendNoteOn (62, 70), ! c.refused);

        if (c.refused)
        {
            EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();
            EXPECT_EQ (rig.log.lines, (std::vector<std::string> {
                "UNIVERSAL PROTECTION: Blocked duplicate note 62 (only " + std::to_string (c.elapsed)
                    + "ms since last trigger, need " + std::to_string (c.gap) + "ms)" }));
        }
        else
        {
            // An accepted strike releases the current note 65 (0x41) before releasing and striking
            // 62.
            EXPECT_EQ (hexes (rig.wire), (Hexes { "80 41 00", "80 3e 00", "90 3e 46" }));
            EXPECT_EQ (in.sounding.lastTriggerTimes()[62], rig.clock.nowMs());
        }
    }
}

TEST_F (OutputPathTest, GuardIsPerNoteAndHoldsBackOnlyANoteThatStillSounds)
{
    ASSERT_TRUE (in.sendNoteOn (62, 70));
    wait (10);
    EXPECT_TRUE (in.sendNoteOn (64, 70)) << "another note is not a duplicate";
    EXPECT_FALSE (in.sendNoteOn (64, 70)) << "64 still sounds";

    // The cleanups end both notes; the trigger times outlive them, but a note that no longer
    // sounds is struck again at once: refusing it would leave the player's note silent.
    const auto triggerTimes = in.sounding.lastTriggerTimes();
    in.performMidiCleanup (false);
    in.focusLost();
    // The times have to survive both cleanups, otherwise the strike below could pass merely
    // because its trigger time was gone.
    EXPECT_EQ (in.sounding.lastTriggerTimes(), triggerTimes);
    wait (10);
    // Only 20 ms have passed since 62 was struck, well inside the gap; it goes through because the
    // note is no longer tracked.
    EXPECT_TRUE (in.sendNoteOn (62, 70));

    in.sendNoteOff (62);
    wait (10);
    EXPECT_TRUE (in.sendNoteOn (62, 70)) << "ended by its note-off";
}

TEST_F (OutputPathTest, GuardMeasuresAcrossTheCounterWrap)
{
    // 32 ms before the 32-bit counter wraps. Reaching 0x10 adds 16 ms, giving 48, which is under
    // the 60 ms gap; reaching 0x20 gives 64, which is over it. The elapsed time therefore has to
    // be an unsigned 32-bit difference.
    rig.clock.set (0xffffffe0u);
    ASSERT_TRUE (in.sendNoteOn (62, 70));
    rig.clock.set (0x00000010u); // 48 ms later
    EXPECT_FALSE (in.sendNoteOn (62, 70));
    EXPECT_TRUE (rig.log.contains ("UNIVERSAL PROTECTION: Blocked duplicate note 62 (only 48ms since last trigger, need 60ms)"));
    rig.clock.set (0x00000020u); // 64 ms later
    EXPECT_TRUE (in.sendNoteOn (62, 70));
}

//==============================================================================
// Cleanup: a current note, a note held by note hold mode, a Q hold whose note nobody tracks,
// three tracked notes, and a full scheduler queue.
class MidiCleanup : public OutputPathTest
{
protected:
    // Runs before each test, and the tests that loop call it again to rebuild the state the first
    // pass cleared. It sends nothing itself, but it does not restore settings or empty the wire
    // and log.
    void SetUp() override
    {
        own::sounding (in).makeCurrent (62, "d3");
        own::sounding (in).noteHold.switchTo (true);
        own::sounding (in).noteHold.hold (64, "e3");
        // 67 is deliberately left out of the tracked list below, so a cleanup that consulted the Q
        // hold would show up as an extra release.
        own::sounding (in).qHold.start (67, "");
        trackOnly (in, { 60, 62, 64 });
        // One entry of each planned kind: a queued strike, a pending note-off and a planned
        // release. expectSchedulerEmpty looks for all three to be gone.
        in.queueNoteOn (65, 30);
        in.schedulePendingNoteOff (62, rig.clock.nowMs() + 15);
        own::sounding (in).planRelease ({ 60, rig.clock.nowMs() + 90, true });
    }

    // The plans are split between sounding and scheduler, so both are checked; -1 means no note.
    void expectSchedulerEmpty()
    {
        EXPECT_TRUE (in.sounding.scheduledNoteOffs().empty());
        EXPECT_FALSE (in.scheduler.hasQueuedNoteOn());
        EXPECT_EQ (in.scheduler.queuedNote(), -1);
        EXPECT_EQ (in.sounding.pendingNoteOff(), -1);
    }
};

TEST_F (MidiCleanup, ReleasesEveryKnownNoteThenResetsChannelOne)
{
    for (bool verbose : { true, false })
    {
        SCOPED_TRACE (verbose ? "verbose" : "quiet");
        SetUp();
        rig.wire.clear();
        rig.log.clear();
        const auto repaints = rig.panel.repaintCount;

        in.performMidiCleanup (verbose);

        // The steps do not filter out repeats: 62 is released as the current note with velocity 0
        // and again as a tracked note with velocity 64, and 64 likewise. Neither the queued note
        // 65 nor the Q-held 67 appears. The reset is controller 123 (all notes off), 120 (all
        // sound off), then 123 again.
        EXPECT_EQ (hexes (rig.wire), (Hexes {
            "80 3e 00",                          // current note
            "80 40 00",                          // note hold mode's note
            "80 3c 40", "80 3e 40", "80 40 40",  // tracked notes, in order
            "b0 7b 00", "b0 78 00", "b0 7b 00",  // channel-1 reset
        }));

        const std::vector<std::string> lines {
            "MIDI Cleanup: Releasing last played note: 62",
            "MIDI Cleanup: Releasing note hold mode note: 64",
            "MIDI Cleanup: Releasing tracked note: 60",
            "MIDI Cleanup: Releasing tracked note: 62",
            "MIDI Cleanup: Releasing tracked note: 64",
            "MIDI Cleanup: Reset sequence completed",
        };
        EXPECT_EQ (rig.log.lines, verbose ? lines : std::vector<std::string> {});

        expectSchedulerEmpty();
        EXPECT_EQ (in.sounding.currentNote(), -1);
        EXPECT_TRUE (in.sounding.currentNoteName().empty());
        EXPECT_EQ (in.sounding.noteHold.note(), -1);
        EXPECT_TRUE (in.sounding.noteHold.noteName().empty());
        EXPECT_TRUE (in.sounding.noteHold.isOn()) << "the mode stays as it is";
        EXPECT_TRUE (in.sounding.qHold.isOn()) << "the Q hold is not consulted";
        EXPECT_EQ (in.sounding.qHold.note(), 67);
        EXPECT_TRUE (in.sounding.trackedNotes().empty());
        // One repaint per cleanup, whether or not it logs.
        EXPECT_EQ (rig.panel.repaintCount, repaints + 1);
    }
}

TEST_F (MidiCleanup, WithMidiOffOnlyTheSchedulerIsCleared)
{
    for (bool verbose : { true, false })
    {
        SCOPED_TRACE (verbose ? "verbose" : "quiet");
        SetUp();
        rig.log.clear();
        // SetUp leaves this setting alone, so MIDI is already off when the second pass rebuilds
        // the state.
        in.settings.midiActive = false;

        in.performMidiCleanup (verbose);

        EXPECT_TRUE (rig.wire.messages.empty());
        EXPECT_EQ (rig.log.lines, verbose ? std::vector<std::string> { "MIDI Cleanup: Skipped (MIDI inactive)" }
                                          : std::vector<std::string> {});
        expectSchedulerEmpty();
        // Nothing could be released, so the notes stay on record; planned events are dropped all
        // the same.
        EXPECT_EQ (in.sounding.currentNote(), 62);
        EXPECT_EQ (in.sounding.noteHold.note(), 64);
        EXPECT_EQ (in.sounding.trackedNotes(), (std::vector<int> { 60, 62, 64 }));
    }
}

TEST_F (MidiCleanup, WithoutAPortTheStateIsClearedAllTheSame)
{
    // A missing port is treated differently from MIDI being off: the cleanup runs to its end and
    // forgets the notes although no byte leaves.
    own::devices (in).closeOutput();
    in.performMidiCleanup (true);

    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_TRUE (rig.log.contains ("MIDI Cleanup: Reset sequence completed"));
    EXPECT_EQ (in.sounding.currentNote(), -1);
    EXPECT_TRUE (in.sounding.trackedNotes().empty());
}

//==============================================================================
TEST_F (OutputPathTest, FocusGainedOnlyLogs)
{
    in.focusGained();
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "Keyboard focus gained! App is ready to play." }));
    EXPECT_TRUE (rig.wire.messages.empty());
}

// 51 is three controllers on each of 16 channels, 48 in all, plus a closing triple on channel 1.
// Unlike performMidiCleanup, this path sends no note-off for individual notes.
TEST_F (MidiCleanup, FocusLossSendsExactly51ControllersAndForgetsEveryNote)
{
    rig.log.clear();
    in.focusLost();

    Hexes expected;
    const char* channelReset[] = { "b%x 7b 00", "b%x 78 00", "b%x 7b 00" };

    for (int channel = 0; channel < 16; ++channel)
        for (auto* pattern : channelReset)
        {
            char text[16];
            // %x writes the zero-based channel as one hex digit, giving b0 to bf; the eight
            // characters and the terminator fit in the buffer.
            std::snprintf (text, sizeof (text), pattern, channel);
            expected.push_back (text);
        }

    expected.insert (expected.end(), { "b0 7b 00", "b0 78 00", "b0 7b 00" });
    EXPECT_EQ (hexes (rig.wire), expected);

    EXPECT_EQ (rig.log.lines, (std::vector<std::string> {
        "Focus lost! Performing EMERGENCY MIDI cleanup to prevent stuck notes in other apps...",
        "EMERGENCY MIDI CLEANUP COMPLETED" }));
    EXPECT_EQ (in.sounding.currentNote(), -1);
    EXPECT_TRUE (in.sounding.noteHold.isOn());
    EXPECT_EQ (in.sounding.noteHold.note(), -1);
    EXPECT_TRUE (in.sounding.noteHold.noteName().empty());
    EXPECT_TRUE (in.sounding.trackedNotes().empty());
    expectSchedulerEmpty();
}

TEST (OutputPathFocus, FocusLossWithoutPortOrWithMidiOffOnlyLogs)
{
    for (bool withPort : { false, true })
    {
        SCOPED_TRACE (withPort ? "MIDI off" : "no port");
        Rig r (withPort);
        // Exactly one condition fails in each pass: either MIDI is on without a port, or the port
        // is there with MIDI off.
        r.instrument.settings.midiActive = ! withPort;
        own::sounding (r.instrument).makeCurrent (62, "");
        trackOnly (r.instrument, { 62 });
        r.instrument.queueNoteOn (64, 30);

        r.instrument.focusLost();

        EXPECT_TRUE (r.wire.messages.empty());
        EXPECT_EQ (r.log.lines, (std::vector<std::string> {
            "Focus lost! Performing EMERGENCY MIDI cleanup to prevent stuck notes in other apps..." }));
        // Focus loss stops after its first log line here and leaves everything in place, even the
        // queued strike, whereas performMidiCleanup clears the scheduler in both situations.
        EXPECT_EQ (r.instrument.sounding.currentNote(), 62);
        EXPECT_EQ (r.instrument.sounding.trackedNotes(), std::vector<int> { 62 });
        EXPECT_TRUE (r.instrument.scheduler.hasQueuedNoteOn());
    }
}

TEST (OutputPathFocus, FocusLossLetsGoOfTheHeldChordSoItDoesNotSoundAgain)
{
    // The chord's key-ups go to the window that took the focus; the instrument must not go on
    // resolving it and play its note again with nothing to release it.
    Rig r;
    r.press ("asdf");
    r.advance (200);
    // The chord has to be sounding first; without this the checks below could pass on a rig that
    // never played it.
    ASSERT_EQ (r.instrument.sounding.currentNote(), 68);

    r.instrument.focusLost();
    EXPECT_TRUE (r.instrument.heldKeys.activeKeys().empty());

    r.wire.clear();
    // The fingers are never lifted in the rig, so a chord still held would have three seconds to
    // be resolved and struck again. Late note-offs are allowed; a note-on is what fails.
    r.advance (3000);

    for (const auto& sent : r.wire.messages)
        EXPECT_FALSE (sent.message.isNoteOn()) << "at " << sent.time << ": " << toHex (sent.message);
}

} // namespace
} // namespace quill::test
