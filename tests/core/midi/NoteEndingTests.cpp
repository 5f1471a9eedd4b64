// Why a note sounds, and when it ends: for each reason a note has to sound on (its keys, a hold)
// and each event that takes the reason away, the time its note-off goes out, on the virtual
// clock, counted from the event; or that it does not end. With no key held the scheduler sleeps
// until the first timed rule falls due, so these times also show that each rule wakes it when
// its own time comes.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace quill::test
{
namespace
{

/** Plays up to the event and returns its time. */
using Play = std::function<std::uint32_t (Rig&)>;

struct Case
{
    const char* name;
    int latency;
    Play play;
    int note;
    std::optional<std::uint32_t> endsAfter; ///< ms from the event to the note-off; none: sounds on
};

/** asdf (68) held 200 ms, so that it sounds; the event is the release. */
std::uint32_t heldThenLetGo (Rig& r)
{
    r.press ("asdf");
    r.advance (200);
    const auto event = r.clock.nowMs();
    r.releaseAll();
    return event;
}

/** The event is a tick 1 ms after a strike outside the keys (62 sounding, nothing to end it). */
std::uint32_t strikeThenWake (Rig& r)
{
    r.clock.set (r.clock.nowMs() + 1);
    const auto event = r.clock.nowMs();
    r.instrument.restartScheduler (1);
    return event;
}

/** When the note ended, from the event: the first note-off for it (or all-notes-off on channel 1)
    after its last note-on; none while it sounds on. */
std::optional<std::uint32_t> endAfter (const Rig& rig, int note, std::uint32_t event)
{
    const auto& sent = rig.wire.messages;
    std::size_t lastOn = 0;
    bool struck = false;

    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i].message.isNoteOn() && sent[i].message.data1() == note)
        {
            lastOn = i;
            struck = true;
        }

    if (! struck)
        return std::nullopt;

    for (auto i = lastOn + 1; i < sent.size(); ++i)
    {
        const auto& m = sent[i].message;

        if ((m.isNoteOff() && m.data1() == note) || (m.isController() && m.channel() == 1 && m.data1() == 123))
            return sent[i].time - event;
    }

    return std::nullopt;
}

TEST (NoteEnding, EachReasonEndsItsNoteWhenItGoes)
{
    const Case cases[] = {
        { "keys let go: at once", 30, heldThenLetGo, 68, 0 },
        { "tapped before it sounded: the quick-tap release, 3 latencies after the strike", 30,
          [] (Rig& r) { r.press ("asdf"); r.advance (45); const auto t = r.clock.nowMs(); r.releaseAll(); return t; },
          68, 15 + 90 },
        { "tapped at latency 40: 80 ms after the strike", 40,
          [] (Rig& r) { r.press ("asdf"); r.advance (45); const auto t = r.clock.nowMs(); r.releaseAll(); return t; },
          68, 35 + 80 },
        { "note hold on, keys let go: sounds on", 30,
          [] (Rig& r) { r.pressArrow (KeyCodes::rightKey); return heldThenLetGo (r); }, 68, std::nullopt },
        { "note hold switched off: at once", 30,
          [] (Rig& r) { r.pressArrow (KeyCodes::rightKey); heldThenLetGo (r); r.advance (3000);
                        const auto t = r.clock.nowMs(); r.instrument.onHoldToggleClicked (false); return t; }, 68, 0 },
        { "left arrow: at once", 30,
          [] (Rig& r) { r.pressArrow (KeyCodes::rightKey); heldThenLetGo (r); r.advance (3000);
                        const auto t = r.clock.nowMs(); r.pressArrow (KeyCodes::leftKey); return t; }, 68, 0 },
        { "Q hold, keys let go: sounds on", 30,
          [] (Rig& r) { r.press ("asdf"); r.advance (200); r.pressKey ('q', U'q'); r.releaseAll();
                        return r.clock.nowMs(); }, 68, std::nullopt },
        { "Q pressed again: at once", 30,
          [] (Rig& r) { r.press ("asdf"); r.advance (200); r.pressKey ('q', U'q'); r.releaseAll(); r.advance (3000);
                        const auto t = r.clock.nowMs(); r.pressKey ('q', U'q'); return t; }, 68, 0 },
        { "Q pressed again while the note hold keeps it too: sounds on", 30,
          [] (Rig& r) { r.pressArrow (KeyCodes::rightKey); r.press ("asdf"); r.advance (200); r.pressKey ('q', U'q');
                        r.releaseAll(); r.advance (3000); const auto t = r.clock.nowMs(); r.pressKey ('q', U'q'); return t; },
          68, std::nullopt },
        { "current without keys: the resolver's no-keys rule, at the next tick", 30,
          [] (Rig& r) { r.instrument.sendNoteOn (62, 70); own::sounding (r.instrument).makeCurrent (62, "d3");
                        return strikeThenWake (r); }, 62, 1 },
        // The first tick still counts as activity; 7 latencies and 500 ms stay below 2 s at
        // every latency the control offers.
        { "tracked but not current: the panic, 2 s after the first tick", 30,
          [] (Rig& r) { r.instrument.sendNoteOn (62, 70); const auto t = r.clock.nowMs();
                        r.instrument.restartScheduler (1); return t; }, 62, 1 + 2000 },
        { "the panic at latency 50: the same", 50,
          [] (Rig& r) { r.instrument.sendNoteOn (62, 70); const auto t = r.clock.nowMs();
                        r.instrument.restartScheduler (1); return t; }, 62, 1 + 2000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.instrument.settings.latencyMs = c.latency;
        const auto event = c.play (rig);
        rig.advance (10'000);

        EXPECT_EQ (endAfter (rig, c.note, event), c.endsAfter) << rig.wire.dump() << rig.log.dump();
    }
}

/** The reasons note 64 sounds for, and whether it ends when the Q hold goes and then when the
    note hold goes: it ends with its last reason. */
TEST (NoteEnding, ANoteEndsWithItsLastReason)
{
    struct ReasonCase
    {
        const char* name;
        bool current, keys, noteHold, qHold;
        bool endsWithQHold, endsWithNoteHold;
    };

    const ReasonCase cases[] = {
        { "Q hold alone", false, false, false, true, true, false },
        { "note hold alone", false, false, true, false, false, true },
        { "both holds: the second to go ends it", false, false, true, true, false, true },
        { "both holds and the keys: sounds on", true, true, true, true, false, false },
        { "Q hold and the keys: sounds on", true, true, false, true, false, false },
        { "keys held for another note: no reason", false, true, false, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& in = rig.instrument;
        ASSERT_TRUE (in.sendNoteOn (64, 70));
        own::sounding (in).makeCurrent (c.current ? 64 : 62, c.current ? "e3" : "d3");

        if (c.keys)
            own::heldKeys (in).holdKeys (keys ("a s d"));

        if (c.noteHold)
        {
            own::sounding (in).noteHold.switchTo (true);
            own::sounding (in).noteHold.hold (64, "e3");
        }

        if (c.qHold)
            own::sounding (in).qHold.start (64, "e3");

        const auto reasons = in.reasonsFor (64);
        EXPECT_EQ (reasons.has (NoteReason::keys), c.current && c.keys);
        EXPECT_EQ (reasons.has (NoteReason::noteHold), c.noteHold);
        EXPECT_EQ (reasons.has (NoteReason::qHold), c.qHold);

        auto ended = [&rig]
        {
            const auto plain = rig.wire.plain();
            const bool off = ! plain.empty() && plain.back().isNoteOff() && plain.back().data1() == 64;
            rig.wire.clear();
            return off;
        };

        rig.wire.clear();

        if (c.qHold)
        {
            in.setQHold (false);
            EXPECT_EQ (ended(), c.endsWithQHold) << "as the Q hold goes";
        }

        if (c.noteHold)
        {
            in.setNoteHold (false, HoldControl::holdSwitch);
            EXPECT_EQ (ended(), c.endsWithNoteHold) << "as the note hold goes";
        }
    }
}

} // namespace
} // namespace quill::test
