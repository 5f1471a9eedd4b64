// SoundingNotes on its own: what the pending slot hands back when it changes, the order in which
// planned releases fall due (across the wrap of the millisecond counter), and the messages its
// strike, release and swap put on the output.

#include "TestSupport.h"
#include "core/midi/SoundingNotes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace quill::test
{
namespace
{

/** An output that keeps what reaches it. */
class CapturingPort final : public MidiOutputPort
{
public:
    explicit CapturingPort (std::vector<MidiMessage>& s) : sent (s) {}
    void sendMessageNow (const MidiMessage& message) override { sent.push_back (message); }
    std::string getName() const override { return "Capture"; }
    std::string getIdentifier() const override { return "capture"; }

private:
    std::vector<MidiMessage>& sent;
};

struct SoundingNotesFixture : ::testing::Test
{
    SoundingNotesFixture() { devices.useOutput (std::make_unique<CapturingPort> (sent)); }

    CapturedLog log;
    std::vector<MidiMessage> sent;
    MidiDevices devices;
    SoundingNotes notes { log, devices };
};

TEST_F (SoundingNotesFixture, EveryChangeOfThePendingSlotHandsBackWhatItHeld)
{
    EXPECT_EQ (notes.replacePendingRelease (60, 100).note, -1);

    ASSERT_TRUE (notes.strike (62, 70, 50, 60));
    const auto ticketAfterStrike = notes.strikes().ticket();

    const auto displaced = notes.replacePendingRelease (62, 200);
    EXPECT_EQ (displaced.note, 60);
    EXPECT_EQ (displaced.dueTime, 100u);
    EXPECT_EQ (notes.pendingNoteOffTicket(), ticketAfterStrike) << "the slot takes the ticket of now";

    const auto emptied = notes.emptyPendingSlot();
    EXPECT_EQ (emptied.note, 62);
    EXPECT_EQ (emptied.dueTime, 200u);
    EXPECT_EQ (emptied.ticket, ticketAfterStrike);
    EXPECT_EQ (notes.pendingNoteOff(), -1);
    EXPECT_EQ (notes.emptyPendingSlot().note, -1) << "an empty slot hands back nothing";
}

TEST_F (SoundingNotesFixture, PlannedReleasesFallDueInOrderAndLaterOnesWait)
{
    struct Case { const char* name; std::uint32_t now; std::vector<std::uint32_t> due; std::vector<int> taken; std::vector<int> left; };
    const Case cases[] = {
        { "none due yet", 100, { 150, 120 }, {}, { 60, 61 } },
        { "due ones in planned order", 200, { 150, 250, 120 }, { 60, 62 }, { 61 } },
        { "due exactly now", 150, { 150 }, { 60 }, {} },
        { "across the counter's wrap", 5, { 0xffff'fff0u, 20 }, { 60 }, { 61 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const MidiDevices noOutput;
        SoundingNotes planner { log, noOutput };

        for (std::size_t i = 0; i < c.due.size(); ++i)
            planner.planRelease ({ 60 + (int) i, c.due[i], false, noStrikeTicket });

        std::vector<int> taken;

        while (const auto record = planner.takeDueRelease (c.now))
            taken.push_back (record->note);

        std::vector<int> left;

        for (const auto& record : planner.scheduledNoteOffs())
            left.push_back (record.note);

        EXPECT_EQ (taken, c.taken);
        EXPECT_EQ (left, c.left);
    }
}

TEST_F (SoundingNotesFixture, StrikeReleaseAndSwapKeepTheTrackedNotesWithTheWire)
{
    notes.makeCurrent (60, "c3");
    ASSERT_TRUE (notes.strike (60, 70, 1000, 60));
    EXPECT_FALSE (notes.strike (60, 70, 1010, 60)) << "the same note again within the gap, still sounding";
    EXPECT_TRUE (log.contains ("UNIVERSAL PROTECTION: Blocked duplicate note 60 (only 10ms since last trigger, need 60ms)"));

    notes.swapNotes (60, 72, 70, 64);
    EXPECT_EQ (notes.trackedNotes(), std::vector<int> { 72 });

    notes.endNote (72, 0);
    EXPECT_EQ (notes.trackedNotes(), std::vector<int> { 72 }) << "ending a note at once leaves the tracked list alone";

    notes.release (72);
    EXPECT_TRUE (notes.trackedNotes().empty());

    EXPECT_EQ (sent, (std::vector<MidiMessage> { test::NoteMessages::noteOff (1, 60, 0), test::NoteMessages::noteOn (1, 60, 70),
                                                 test::NoteMessages::noteOn (1, 72, 70), test::NoteMessages::noteOff (1, 60, 64),
                                                 test::NoteMessages::noteOff (1, 72, 0), test::NoteMessages::noteOff (1, 72, 64) }));
}

TEST_F (SoundingNotesFixture, NoNoteSendsNothing)
{
    // -1 is "no note": taking its low seven bits would end note 127 on the synth.
    notes.endNote (-1, 64);
    notes.release (-1);
    notes.endNote (128, 0);
    EXPECT_FALSE (notes.strike (-1, 70, 100, 60));
    EXPECT_TRUE (sent.empty());

    // A swap from no note is the new note's strike alone.
    notes.swapNotes (-1, 84, 70, 64);
    EXPECT_EQ (sent, std::vector<MidiMessage> { NoteMessages::noteOn (1, 84, 70) });
}

TEST_F (SoundingNotesFixture, AStrikeAtCounterZeroStillGuardsItsNote)
{
    // 0 is a time like any other: a note struck then is a duplicate 30 ms later.
    ASSERT_TRUE (notes.strike (69, 70, 0, 60));
    EXPECT_EQ (notes.lastTriggerTimes()[69], 0u);
    EXPECT_FALSE (notes.strike (69, 70, 30, 60));
    EXPECT_EQ (notes.lastTriggerTimes()[70], std::nullopt) << "a note never struck has no time";
}

TEST_F (SoundingNotesFixture, TheGuardMeasuresUpToWhenTheStrikeWasDue)
{
    // Struck at 1000 and due again at 1030 (a queued repeat), but delivered at 1080 by a late
    // tick: still 30 ms from the first strike as planned, so still a duplicate.
    ASSERT_TRUE (notes.strike (69, 70, 1000, 60));
    sent.clear();
    EXPECT_FALSE (notes.strike (69, 70, 1080, 60, 1030));
    EXPECT_TRUE (log.contains ("UNIVERSAL PROTECTION: Blocked duplicate note 69 (only 30ms since last trigger, need 60ms)"));
    EXPECT_TRUE (sent.empty());
}

} // namespace
} // namespace quill::test

namespace quill::test
{
namespace
{

TEST_F (SoundingNotesFixture, TheHoldsGiveTheirReasonOnlyToTheNoteTheyHoldWhileOn)
{
    // Each step switches a hold; afterwards the reasons stored on 60 and 62 are exactly the holds
    // that are on and hold that note.
    struct Step { const char* name; std::function<void (SoundingNotes&)> action; bool noteHoldOn60, noteHoldOn62, qHoldOn60, qHoldOn62; };
    const Step steps[] = {
        { "note hold takes 60 while off", [] (SoundingNotes& n) { n.noteHold.hold (60, "c3"); }, false, false, false, false },
        { "note hold switched on", [] (SoundingNotes& n) { n.noteHold.switchTo (true); }, true, false, false, false },
        { "note hold moves to 62", [] (SoundingNotes& n) { n.noteHold.hold (62, "d3"); }, false, true, false, false },
        { "Q holds 62 too", [] (SoundingNotes& n) { n.qHold.start (62, "d3"); }, false, true, false, true },
        { "Q holds 60 instead", [] (SoundingNotes& n) { n.qHold.start (60, "c3"); }, false, true, true, false },
        { "note hold switched off", [] (SoundingNotes& n) { n.noteHold.switchTo (false); }, false, false, true, false },
        { "Q stopped, its note not yet forgotten", [] (SoundingNotes& n) { n.qHold.stop(); }, false, false, false, false },
        { "note hold on again, still with 62", [] (SoundingNotes& n) { n.noteHold.switchTo (true); }, false, true, false, false },
        { "note hold forgets its note", [] (SoundingNotes& n) { n.noteHold.forgetNote(); }, false, false, false, false },
        { "Q holds 60, then forgets it", [] (SoundingNotes& n) { n.qHold.start (60, "c3"); n.qHold.forgetNote(); }, false, false, false, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.action (notes);

        for (const auto& [note, noteHold, qHold] : { std::tuple { 60, step.noteHoldOn60, step.qHoldOn60 },
                                                     std::tuple { 62, step.noteHoldOn62, step.qHoldOn62 } })
        {
            EXPECT_EQ (notes.heldReasons (note).has (NoteReason::noteHold), noteHold) << note;
            EXPECT_EQ (notes.heldReasons (note).has (NoteReason::qHold), qHold) << note;
            EXPECT_EQ (notes.isHeld (note), notes.noteHold.keeps (note) || notes.qHold.keeps (note)) << note;
        }
    }
}

} // namespace
} // namespace quill::test
