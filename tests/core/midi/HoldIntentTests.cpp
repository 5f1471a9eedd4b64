// Setting the note hold, from the arrow keys or the hold switch alike: what becomes of the held
// note when the hold goes off.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

struct Case
{
    const char* name;
    bool heldNoteIsCurrent;
    bool keysHeld;
    bool midiOn;
    bool released;     ///< the held note's note-off goes out
    bool goesOn;       ///< the keys still play it: only the hold ends
    int currentAfter;
    int heldAfter;
};

TEST (NoteHoldIntent, SwitchingOffEndsTheHeldNoteUnlessTheKeysStillPlayIt)
{
    const Case cases[] = {
        { "held note alone", false, false, true, true, false, 62, -1 },
        { "held note is current", true, false, true, true, false, -1, -1 },
        { "held note current under held keys", true, true, true, false, true, 64, -1 },
        { "another note under held keys", false, true, true, true, false, 62, -1 },
        { "MIDI off: the hold keeps its note", true, false, false, false, false, 64, 64 },
    };

    for (auto control : { HoldControl::arrowKeys, HoldControl::holdSwitch })
    {
        const bool arrows = control == HoldControl::arrowKeys;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (arrows ? "arrow keys: " : "hold switch: ") + c.name);
            Rig rig;
            auto& in = rig.instrument;

            in.setNoteHold (true, control);
            EXPECT_EQ (rig.log.lines, std::vector<std::string> { arrows ? "RIGHT ARROW: Note Hold Mode ON" : "Note Hold Mode: ACTIVATED" });
            EXPECT_EQ (rig.panel.toggles.count (Toggle::hold), arrows ? 1u : 0u) << "the switch shows what the arrows set";

            ASSERT_TRUE (in.sendNoteOn (64, 70));
            own::sounding (in).noteHold.hold (64, "e3");
            own::sounding (in).makeCurrent (c.heldNoteIsCurrent ? 64 : 62, c.heldNoteIsCurrent ? "e3" : "d3");

            if (c.keysHeld)
                own::heldKeys (in).holdKeys (keys ("a s d"));

            in.settings.midiActive = c.midiOn;
            rig.wire.clear();
            rig.log.clear();

            in.setNoteHold (false, control);

            std::vector<std::string> lines { arrows ? "LEFT ARROW: Note Hold Mode OFF" : "Note Hold Mode: DEACTIVATED" };

            if (c.released)
                lines.push_back ("Releasing held note 64 (e3)");

            if (c.goesOn)
                lines.push_back ("Hold ended: note 64 (e3) goes on under the keys held");

            EXPECT_EQ (rig.log.lines, lines);
            EXPECT_EQ (rig.wire.plain().size(), c.released ? 1u : 0u);

            if (c.released)
            {
                EXPECT_EQ (toHex (rig.wire.plain().front()), toHex (NoteMessages::noteOff (1, 64, 64)));
            }

            EXPECT_FALSE (in.sounding.noteHold.isOn());
            EXPECT_EQ (in.sounding.currentNote(), c.currentAfter);
            EXPECT_EQ (in.sounding.noteHold.note(), c.heldAfter);

            if (arrows)
            {
                EXPECT_FALSE (rig.panel.toggles.at (Toggle::hold));
            }
        }
    }
}

/** The right arrow, the left arrow and the switch reach the same intent: a held note ends alike. */
TEST (NoteHoldIntent, ArrowKeysAndSwitchEndAHeldNoteAlike)
{
    auto play = [] (bool arrows)
    {
        auto rig = std::make_unique<Rig>();

        if (arrows)
            rig->pressArrow (KeyCodes::rightKey);
        else
            rig->instrument.onHoldToggleClicked (true);

        rig->press ("asdf");
        rig->advance (200);
        rig->releaseAll();
        rig->advance (200);
        const auto before = rig->wire.plain().size();

        if (arrows)
            rig->pressArrow (KeyCodes::leftKey);
        else
            rig->instrument.onHoldToggleClicked (false);

        rig->advance (200);
        std::vector<std::string> after;

        for (auto i = before; i < rig->wire.plain().size(); ++i)
            after.push_back (toHex (rig->wire.plain()[i]));

        EXPECT_EQ (rig->instrument.sounding.noteHold.note(), -1);
        EXPECT_TRUE (rig->log.contains ("Releasing held note 68 (g#3)")) << rig->log.dump();
        return after;
    };

    const auto byArrows = play (true);
    EXPECT_EQ (byArrows, std::vector<std::string> { toHex (NoteMessages::noteOff (1, 68, 64)) });
    EXPECT_EQ (byArrows, play (false));
}

TEST (QHold, ANoteThePitchMovedToUnderTheHoldEndsWithTheKeys)
{
    // d plays 72 and Q holds it; the key list, key 8 or the octave key 3 moves the pitch while d
    // stays down, so the new note sounds from the keys. The Q hold never held it: when the keys
    // go up it ends at once, once, and Q pressed again releases only the note it took.
    struct Move { const char* name; std::function<void (Rig&)> apply; const char* newNote; };
    const Move moves[] = {
        { "key list", [] (Rig& r) { r.instrument.onKeyListChanged (Transposition (2), "D"); }, "4a" },
        { "key 8", [] (Rig& r) { r.press ("8"); r.release ("8"); }, "4b" },
        { "octave key 3", [] (Rig& r) { r.press ("3"); }, "54" },
    };

    for (const auto& move : moves)
    {
        for (const int latency : { 10, 20, 30, 40, 50 })
        {
            Rig rig;
            rig.instrument.onLatencyChanged (latency);
            rig.press ("d"); rig.advance (200);
            rig.press ("q"); rig.release ("q"); rig.advance (100);
            move.apply (rig); rig.advance (300);
            const auto mark = rig.clock.nowMs();
            rig.releaseAll(); rig.advance (400);
            rig.press ("q"); rig.release ("q"); rig.advance (400);

            std::vector<TimedMessage> wire;

            for (const auto& m : rig.wire.messages)
                if (m.time >= mark)
                    wire.push_back ({ static_cast<std::int32_t> (m.time - mark), toHex (m.message) });

            const std::vector<TimedMessage> expected { { 0, std::string ("80 ") + move.newNote + " 40" }, { 400, "80 48 40" } };
            EXPECT_EQ (wire, expected) << move.name << ", latency " << latency << "\n" << rig.wire.dump();
        }
    }
}

} // namespace
} // namespace quill::test
