// Key events driven through the rig the way the host delivers them (key-state change, then key
// press), with the resolver and the scheduler running behind them.

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill
{
using test::keys;

namespace
{
    int countNoteOns (const test::Wire& wire, int note)
    {
        int n = 0;

        // The test on data2 matters because MIDI treats a note-on with velocity 0 as a note-off.
        for (const auto& m : wire.plain())
            n += (m.isNoteOn() && m.data1() == note && m.data2() > 0) ? 1 : 0;

        return n;
    }

    /** Note-offs for note after its last note-on (a note-on is preceded by its own re-trigger
        note-off, which does not count as a release). */
    int countReleases (const test::Wire& wire, int note)
    {
        int n = 0;

        for (const auto& m : wire.plain())
        {
            // A note-on restarts the count. For the sequence off, on, off the result is 1, and a
            // note whose last message is its note-on gives 0.
            if (m.isNoteOn() && m.data1() == note)
                n = 0;
            else if (m.isNoteOff() && m.data1() == note)
                ++n;
        }

        return n;
    }
}

TEST (KeyboardPlaying, EachKeyOfAChordIsPolledThenPressed)
{
    test::Rig rig;

    // The keys go down one after another, so the logged set grows from one name to four. Names are
    // listed in sorted order, not in the order pressed.
    rig.press ("asdf");

    EXPECT_EQ (rig.instrument.heldKeys.activeKeys(), keys ("a s d f"));
    EXPECT_EQ (rig.log.linesStartingWith ("Key Pressed: "),
               (std::vector<std::string> { "Key Pressed: a | Key Code: 65 | Active Keys: a ",
                                           "Key Pressed: s | Key Code: 83 | Active Keys: a s ",
                                           "Key Pressed: d | Key Code: 68 | Active Keys: a d s ",
                                           "Key Pressed: f | Key Code: 70 | Active Keys: a d f s " }));
    // Every key-state change restarts the timer at the check interval, every press at the latency.
    EXPECT_EQ (rig.panel.timerStarts, (std::vector<int> { 2, 30, 2, 30, 2, 30, 2, 30 }));
}

TEST (KeyboardPlaying, LiftingOneKeyOfAChordStartsTheReleaseBufferAndResolvesTheRest)
{
    test::Rig rig;
    rig.press ("asdf");
    // Lets the chord settle first. The log is then cleared, so a window opened while pressing
    // cannot satisfy the check at the end.
    rig.advance (200);
    rig.log.clear();

    rig.release ("f");

    EXPECT_EQ (rig.instrument.heldKeys.activeKeys(), keys ("a d s"));
    EXPECT_TRUE (rig.log.containsInOrder ({ "Key State Changed. Active Keys: a d f s ",
                                            "Release buffer started. Waiting 30ms, checking every 2ms" })) << rig.log.dump();
    EXPECT_TRUE (rig.instrument.scheduler.releaseBufferActive());
    // The resolver is asked about the remaining chord at once.
    EXPECT_FALSE (rig.log.linesStartingWith ("Starting dynamic fingering window at ").empty()) << rig.log.dump();
}

TEST (KeyboardPlaying, AChordPlaysItsNoteAndReleasingItLeavesNothingSounding)
{
    test::Rig rig;
    rig.press ("asdf");
    rig.advance (200);

    EXPECT_EQ (countNoteOns (rig.wire, 68), 1) << rig.wire.dump();
    EXPECT_EQ (rig.instrument.sounding.currentNote(), 68);

    rig.releaseAll();
    // Time has to pass here: the release itself leaves the current note set, and it is a later
    // pass of the resolver that clears it to -1.
    rig.advance (2000);

    // At least one, since a further note-off for a silent note does no harm to this check.
    EXPECT_GE (countReleases (rig.wire, 68), 1) << rig.wire.dump();
    EXPECT_EQ (rig.instrument.sounding.currentNote(), -1);
}

TEST (KeyboardPlaying, AModifierDropsTheHeldChord)
{
    test::Rig rig;
    rig.press ("asdf");
    rig.advance (200);

    // The keys are still down. The poll counts them as released while the modifier is held, so
    // note 68 ends by the same path as a real release.
    rig.setModifierDown (true);

    EXPECT_TRUE (rig.instrument.heldKeys.activeKeys().empty());
    EXPECT_TRUE (rig.log.contains ("All keys released - releasing note: 68")) << rig.log.dump();
}

TEST (KeyboardPlaying, NoteHoldKeepsTheNoteAfterTheKeysAndTheLeftArrowReleasesIt)
{
    test::Rig rig;
    // Note hold has to be on before the keys go up, or the release would end the note.
    rig.pressArrow (KeyCodes::rightKey);
    rig.press ("asdf");
    rig.advance (200);

    rig.releaseAll();
    rig.advance (2000);

    EXPECT_EQ (rig.instrument.sounding.noteHold.note(), 68);
    // Two seconds after the release no note-off has followed the note-on, so the hold outlasts the
    // release handling in the scheduler.
    EXPECT_EQ (countReleases (rig.wire, 68), 0) << rig.wire.dump();

    rig.pressArrow (KeyCodes::leftKey);
    rig.advance (200);

    EXPECT_EQ (rig.instrument.sounding.noteHold.note(), -1);
    EXPECT_GE (countReleases (rig.wire, 68), 1);
}

TEST (KeyboardPlaying, QHoldKeepsTheNoteUntilQIsPressedAgain)
{
    test::Rig rig;
    rig.press ("jkl");
    rig.advance (200);
    // Stops the test here if the chord gave another note, because the later counts look at 62
    // alone.
    ASSERT_EQ (rig.instrument.sounding.currentNote(), 62);

    // Must come while the chord is sounding, so that there is a note to hold. The poll leaves Q
    // out of the held set, so the chord itself does not change.
    rig.pressKey (81, U'q');
    rig.releaseAll();
    rig.advance (3000);

    EXPECT_TRUE (rig.instrument.sounding.qHold.isOn());
    EXPECT_EQ (countReleases (rig.wire, 62), 0) << rig.wire.dump();

    // The same key ends the hold. With no chord keys down any more, note 62 is then released.
    rig.pressKey (81, U'q');
    rig.advance (200);

    EXPECT_FALSE (rig.instrument.sounding.qHold.isOn());
    EXPECT_GE (countReleases (rig.wire, 62), 1);
}

} // namespace quill
