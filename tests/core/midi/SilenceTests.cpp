// One silence for every reason: from the same situation (a current note, a note kept by each
// hold, a fourth tracked note, and a note-on, a pending release and a planned release waiting),
// each reason ends what it must, with its release velocities, lines and reset, and leaves the
// rest as it was.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill::test
{
namespace
{

std::string off (int note, int velocity) { return toHex (NoteMessages::noteOff (1, note, velocity)); }
std::string cc (int channel, int controller) { return toHex (MidiMessage::controller (channel, controller, 0)); }

std::vector<std::string> channelReset (int channel) { return { cc (channel, 123), cc (channel, 120), cc (channel, 123) }; }

std::vector<std::string> join (std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;

    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());

    return all;
}

std::vector<std::string> everyChannelReset()
{
    std::vector<std::string> all;

    for (int channel = 1; channel <= 16; ++channel)
        for (const auto& m : channelReset (channel))
            all.push_back (m);

    return all;
}

std::vector<std::string> hexOf (const Wire& wire)
{
    std::vector<std::string> hex;

    for (const auto& m : wire.plain())
        hex.push_back (toHex (m));

    return hex;
}

/** 60, 62, 64 and 67 struck; 62 is current, note hold keeps 64, the Q hold keeps 67; a note-on
    for 65, a pending release of 62 and a planned release of 60 wait. */
void setUpSituation (Rig& rig)
{
    auto& in = rig.instrument;

    for (int note : { 60, 62, 64, 67 })
    {
        ASSERT_TRUE (in.sendNoteOn (note, 70));
        rig.clock.set (rig.clock.nowMs() + 100);
    }

    own::sounding (in).makeCurrent (62, "d3");
    own::sounding (in).noteHold.switchTo (true);
    own::sounding (in).noteHold.hold (64, "e3");
    own::sounding (in).qHold.start (67, "g3");
    in.queueNoteOn (65, 30);
    in.schedulePendingNoteOff (62, rig.clock.nowMs() + 15);
    own::sounding (in).planRelease ({ 60, rig.clock.nowMs() + 90, false });

    rig.wire.clear();
    rig.log.clear();
}

struct Left
{
    int current;
    int noteHoldNote;
    bool qHoldOn;
    int qHoldNote;
    std::vector<int> tracked;
    bool queued, pending, planned;
};

struct Case
{
    const char* name;
    SilenceReason reason;
    bool midiOn;
    std::vector<std::string> wire;
    std::vector<std::string> lines;
    Left left;
};

TEST (Silence, EachReasonEndsWhatItMustAndLeavesTheRest)
{
    const auto cleanupWire = join ({ { off (62, 0), off (64, 0), off (60, 64), off (62, 64), off (64, 64), off (67, 64) }, channelReset (1) });
    const Left afterCleanup { -1, -1, true, 67, {}, false, false, false };

    const Case cases[] = {
        { "cleanup", SilenceReason::cleanup, true, cleanupWire,
          { "MIDI Cleanup: Releasing last played note: 62", "MIDI Cleanup: Releasing note hold mode note: 64",
            "MIDI Cleanup: Releasing tracked note: 60", "MIDI Cleanup: Releasing tracked note: 62",
            "MIDI Cleanup: Releasing tracked note: 64", "MIDI Cleanup: Releasing tracked note: 67",
            "MIDI Cleanup: Reset sequence completed" },
          afterCleanup },
        { "quiet cleanup", SilenceReason::quietCleanup, true, cleanupWire, {}, afterCleanup },
        { "cleanup, MIDI off: only what waits is dropped", SilenceReason::cleanup, false, {},
          { "MIDI Cleanup: Skipped (MIDI inactive)" }, { 62, 64, true, 67, { 60, 62, 64, 67 }, false, false, false } },
        { "focus lost: the receiver resets every channel", SilenceReason::focusLost, true,
          join ({ everyChannelReset(), channelReset (1) }), {}, { -1, -1, true, 67, {}, false, false, false } },
        { "focus lost, MIDI off: nothing", SilenceReason::focusLost, false, {}, {},
          { 62, 64, true, 67, { 60, 62, 64, 67 }, true, true, true } },
        { "output gone: the Q hold lets go too", SilenceReason::outputGone, true, cleanupWire, {},
          { -1, -1, false, -1, {}, false, false, false } },
        { "output gone, MIDI off: what the wire still sounds ends", SilenceReason::outputGone, false,
          { off (60, 0), off (62, 0), off (64, 0), off (67, 0) }, {}, { -1, -1, false, -1, {}, false, false, false } },
        { "MIDI switched off: every note with its natural tail", SilenceReason::midiSwitchedOff, false,
          { off (62, 64), cc (1, 11), off (60, 64), off (64, 64), off (67, 64) },
          { "MIDI turned off - releasing note with natural tail: 62", "MIDI turned off - releasing note with natural tail: 60",
            "MIDI turned off - releasing note with natural tail: 64", "MIDI turned off - releasing note with natural tail: 67" },
          { -1, -1, true, -1, {}, false, true, true } },
        { "output replaced: what sounds ends on the old device, the rest stays", SilenceReason::outputReplaced, true,
          { off (60, 64), off (62, 64), off (64, 64), off (67, 64) }, {},
          { 62, 64, true, 67, { 60, 62, 64, 67 }, true, true, true } },
        { "panic: the held notes sound on", SilenceReason::panic, true,
          { off (60, 64), off (62, 64), cc (1, 123) },
          { "Releasing stuck note: 60", "Releasing stuck note: 62",
            "PANIC PROTECTION: Preserving held note 64", "PANIC PROTECTION: Preserving held note 67" },
          { 64, 64, true, 67, { 64 }, true, false, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        setUpSituation (rig);
        auto& in = rig.instrument;
        in.settings.midiActive = c.midiOn;

        in.silenceEverything (c.reason);

        EXPECT_EQ (hexOf (rig.wire), c.wire);
        EXPECT_EQ (rig.log.lines, c.lines) << rig.log.dump();
        EXPECT_EQ (in.sounding.currentNote(), c.left.current);
        EXPECT_EQ (in.sounding.noteHold.note(), c.left.noteHoldNote);
        EXPECT_TRUE (in.sounding.noteHold.isOn()) << "the hold switch stays as the player set it";
        EXPECT_EQ (in.sounding.qHold.isOn(), c.left.qHoldOn);
        EXPECT_EQ (in.sounding.qHold.note(), c.left.qHoldNote);
        EXPECT_EQ (in.sounding.trackedNotes(), c.left.tracked);
        EXPECT_EQ (in.scheduler.hasQueuedNoteOn(), c.left.queued);
        EXPECT_EQ (in.sounding.pendingNoteOff() != -1, c.left.pending);
        EXPECT_EQ (! in.sounding.scheduledNoteOffs().empty(), c.left.planned);
    }
}

/** After any silence no note sounds on the wire any more, as the strike ledger follows it, so
    the duplicate guard refuses no later strike of them. (The panic's all-notes-off reaches the
    notes the holds keep as well.) */
TEST (Silence, NoNoteSoundsOnTheWireAfterAnySilence)
{
    for (auto reason : { SilenceReason::cleanup, SilenceReason::focusLost, SilenceReason::outputGone,
                         SilenceReason::midiSwitchedOff, SilenceReason::outputReplaced, SilenceReason::panic })
    {
        Rig rig;
        setUpSituation (rig);
        auto& in = rig.instrument;

        if (reason == SilenceReason::midiSwitchedOff)
            in.settings.midiActive = false;

        in.silenceEverything (reason);

        for (int note : { 60, 62, 64, 67 })
            EXPECT_FALSE (in.sounding.strikes().isSounding (note)) << "reason " << (int) reason << ", note " << note;
    }
}

/** Breath play left the breath controller above 0: a silence that ends the notes for safety
    brings it back to 0 (and the expression breath play also sends), once; the output replaced
    (a new device) and the panic (the held notes sound on under the breath) leave it. */
TEST (Silence, BreathControllerBackToZero)
{
    struct BreathCase
    {
        const char* name;
        SilenceReason reason;
        bool midiOn;
        bool alsoExpression;
        bool noteSounding; ///< the breath sounds d (72) when the silence comes
        std::vector<std::string> controllers; ///< the controller 2 and 11 messages of the silence
    };

    const auto zero2 = toHex (MidiMessage::controller (1, 2, 0));
    const auto zero11 = cc (1, 11);

    const BreathCase cases[] = {
        { "quit", SilenceReason::cleanup, true, false, true, { zero2 } },
        { "quiet cleanup", SilenceReason::quietCleanup, true, false, false, { zero2 } },
        { "cleanup, expression too", SilenceReason::cleanup, true, true, true, { zero2, zero11 } },
        { "cleanup, MIDI off: switched off before, nothing now", SilenceReason::cleanup, false, false, false, {} },
        { "focus lost", SilenceReason::focusLost, true, false, true, { zero2 } },
        { "focus lost, expression too", SilenceReason::focusLost, true, true, false, { zero2, zero11 } },
        { "focus lost, MIDI off: nothing", SilenceReason::focusLost, false, false, false, {} },
        { "output gone: the program's own port sees it", SilenceReason::outputGone, true, false, true, { zero2 } },
        { "MIDI switched off, no note", SilenceReason::midiSwitchedOff, false, false, false, { zero2 } },
        { "MIDI switched off, a note: its expression reset is the one sent", SilenceReason::midiSwitchedOff, false, true, true, { zero11, zero2 } },
        { "MIDI switched off, no note, expression too", SilenceReason::midiSwitchedOff, false, true, false, { zero2, zero11 } },
        { "output replaced: nothing", SilenceReason::outputReplaced, true, false, true, {} },
        { "panic: nothing", SilenceReason::panic, true, false, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& in = rig.instrument;
        in.setBreathSource (BreathSource::midi);
        in.settings.breathAlsoSendsExpression = c.alsoExpression;

        if (c.noteSounding)
        {
            rig.press ("d");
            rig.advance (200);
        }

        in.breathChanged (100);
        ASSERT_EQ (in.sounding.strikes().isSounding (72), c.noteSounding);
        in.settings.midiActive = c.midiOn;
        rig.wire.clear();

        in.silenceEverything (c.reason);

        std::vector<std::string> controllers;

        for (const auto& m : rig.wire.plain())
            if (m.isController() && (m.data1() == 2 || m.data1() == 11))
                controllers.push_back (toHex (m));

        EXPECT_EQ (controllers, c.controllers) << rig.wire.dump();
    }
}

TEST (Silence, BreathControllerTheOutputNoLongerHoldsIsLeft)
{
    // Controllers reset since the last value (a saxophone switch resets them): the output holds
    // 0 already, and the cleanup sends no controller 2.
    Rig rig;
    auto& in = rig.instrument;
    in.setBreathSource (BreathSource::midi);
    in.breathChanged (100);
    in.onAltoToggleClicked (true);
    rig.wire.clear();

    in.silenceEverything (SilenceReason::cleanup);

    for (const auto& m : rig.wire.plain())
        EXPECT_FALSE (m.isController() && m.data1() == 2) << rig.wire.dump();
}

} // namespace
} // namespace quill::test
