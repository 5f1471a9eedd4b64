#include "TestSupport.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace quill
{
using test::keys;

namespace
{
    struct OctaveShiftFixture : ::testing::Test
    {
        test::Rig rig;
        Instrument& in = rig.instrument;

        void sounding (int note, const std::string& name)
        {
            own::sounding (in).makeCurrent (note, name);
        }

        void qHolding (int note, const std::string& name)
        {
            own::sounding (in).qHold.start (note, name);
        }

        /** A press of a digit key that the key-state poll does not see (a keypad digit). */
        void pressUnpolledDigit (char32_t digit) { in.keyPressed ({ 0x30000 + (int) digit, digit, false }); }

        std::vector<MidiMessage> sent() const { return rig.wire.plain(); }
    };
}

TEST_F (OctaveShiftFixture, DigitsSetTheShiftRatherThanAddToIt)
{
    struct Case { const char* key; int shift; const char* line; };
    const Case cases[] = {
        { "3", 1,  "GLOBAL OCTAVE SHIFT: Up one octave (+1)" },
        { "3", 1,  "GLOBAL OCTAVE SHIFT: Up one octave (+1)" },
        { "1", -1, "GLOBAL OCTAVE SHIFT: Down one octave (-1)" },
        { "1", -1, "GLOBAL OCTAVE SHIFT: Down one octave (-1)" },
        { "2", 0,  "GLOBAL OCTAVE SHIFT: Middle/default (0)" },
    };

    for (const auto& c : cases)
    {
        rig.log.clear();
        in.applyGlobalOctaveShift (c.key);
        EXPECT_EQ (in.heldKeys.globalOctaveShift(), c.shift);
        EXPECT_EQ (rig.log.lines, std::vector<std::string> { c.line });
    }
}

TEST_F (OctaveShiftFixture, PressingADigitOnTheMainKeyboardWhileANoteSoundsTracksTheHeldKeys)
{
    sounding (68, "g#3");
    rig.downCodes = { 65, 97, 68, 100, 70, 102, 83, 115 };
    own::heldKeys (in).holdKeys (keys ("a d f s"));

    rig.pressKey (51, U'3'); // the key-state change puts "3" into the held keys first

    EXPECT_EQ (in.heldKeys.globalOctaveShift(), 1);
    EXPECT_TRUE (in.heldKeys.octaveShiftTracking());
    EXPECT_EQ (in.heldKeys.octaveShiftKeys(), keys ("a d f s 3"));
    EXPECT_TRUE (rig.log.containsInOrder ({ "GLOBAL OCTAVE SHIFT: Up one octave (+1)",
                                            "HELD KEYS DURING OCTAVE SHIFT: Preserving fingering through octave change",
                                            "OCTAVE SHIFT: Now tracking held keys: g#3 (MIDI 68)" })) << rig.log.dump();
    for (const auto& m : sent())
        EXPECT_FALSE (m.isNoteOff() && m.data1() == 68) << toHex (m);
}

TEST_F (OctaveShiftFixture, TrackingStartsOnceAndKeepsTheFirstKeys)
{
    sounding (68, "g#3");
    own::heldKeys (in).holdKeys (keys ("a d f s 3"));
    in.applyGlobalOctaveShift ("3");

    rig.log.clear();
    own::heldKeys (in).holdKeys (keys ("a d f s 1"));
    const auto repaints = rig.panel.repaintCount;
    in.applyGlobalOctaveShift ("1");

    EXPECT_EQ (in.heldKeys.octaveShiftKeys(), keys ("a d f s 3"));
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "GLOBAL OCTAVE SHIFT: Down one octave (-1)",
                                                          "HELD KEYS DURING OCTAVE SHIFT: Preserving fingering through octave change" }));
    EXPECT_EQ (rig.panel.repaintCount, repaints + 1);
    EXPECT_EQ (in.sounding.currentNote(), 68);
}

TEST_F (OctaveShiftFixture, HeldKeysWithoutASoundingNoteOnlySetTheShift)
{
    own::heldKeys (in).holdKeys (keys ("3"));

    in.applyGlobalOctaveShift ("3");

    EXPECT_FALSE (in.heldKeys.octaveShiftTracking());
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "GLOBAL OCTAVE SHIFT: Up one octave (+1)" });
}

TEST_F (OctaveShiftFixture, WithNoKeyHeldTheSoundingNoteStops)
{
    for (bool midi : { true, false })
    {
        SCOPED_TRACE (midi ? "MIDI on" : "MIDI off");
        rig.wire.clear();
        rig.log.clear();
        in.settings.midiActive = midi;
        own::heldKeys (in).holdKeys ({});
        own::heldKeys (in).trackOctaveShift (keys ("a s"));
        sounding (60, "c3");

        in.applyGlobalOctaveShift ("3");

        EXPECT_EQ (in.heldKeys.globalOctaveShift(), 1);
        EXPECT_FALSE (in.heldKeys.octaveShiftTracking());
        EXPECT_TRUE (in.heldKeys.octaveShiftKeys().empty());
        EXPECT_EQ (in.sounding.currentNote(), -1);
        EXPECT_EQ (in.sounding.currentNoteName(), "");

        if (midi)
        {
            EXPECT_EQ (sent(), std::vector<MidiMessage> { test::NoteMessages::noteOff (1, 60, 64) });
            EXPECT_EQ (rig.log.lines.back(), "Stopping note due to octave change with natural release: 60");
        }
        else
        {
            EXPECT_TRUE (sent().empty());
            EXPECT_EQ (rig.log.lines.back(), "Stopping note due to octave change (MIDI inactive): 60");
        }
    }
}

TEST_F (OctaveShiftFixture, WithNoKeyAndNoNoteOnlyTrackingEnds)
{
    own::heldKeys (in).trackOctaveShift (keys ("a"));

    in.applyGlobalOctaveShift ("1");

    EXPECT_FALSE (in.heldKeys.octaveShiftTracking());
    EXPECT_TRUE (in.heldKeys.octaveShiftKeys().empty());
    EXPECT_EQ (rig.log.lines.size(), 1u);
    EXPECT_TRUE (sent().empty());
}

TEST_F (OctaveShiftFixture, QKeyHoldSurvivesAnOctaveChangeWhileTheNormalNoteStops)
{
    struct Case { int current; std::vector<std::string> lines; };
    const Case cases[] = {
        { 68, { "GLOBAL OCTAVE SHIFT: Up one octave (+1)",
                "Note hold active - preserving held note through octave change: 68 (g#3)",
                "Current note is the held note - preserving hold but releasing normal note",
                "Released normal version of held note" } },
        { 62, { "GLOBAL OCTAVE SHIFT: Up one octave (+1)",
                "Note hold active - preserving held note through octave change: 68 (g#3)",
                "Stopping regular note (not held) due to octave change: 62" } },
    };

    for (const auto& c : cases)
    {
        rig.wire.clear();
        rig.log.clear();
        own::heldKeys (in).holdKeys ({});
        qHolding (68, "g#3");
        sounding (c.current, "x");

        in.applyGlobalOctaveShift ("3");

        EXPECT_EQ (rig.log.lines, c.lines);
        EXPECT_EQ (sent(), std::vector<MidiMessage> { test::NoteMessages::noteOff (1, c.current, 64) });
        EXPECT_EQ (in.sounding.currentNote(), -1);
        EXPECT_TRUE (in.sounding.qHold.isOn());
        EXPECT_EQ (in.sounding.qHold.note(), 68);
    }
}

TEST_F (OctaveShiftFixture, QKeyHoldWithMidiInactiveClearsTheCurrentNoteToo)
{
    // With MIDI off nothing is sent, but the current note moves exactly as with MIDI on, so
    // switching MIDI back on finds no stale note at the old octave.
    in.settings.midiActive = false;
    qHolding (68, "g#3");
    sounding (68, "g#3");

    in.applyGlobalOctaveShift ("1");

    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (in.sounding.currentNote(), -1);
    EXPECT_EQ (in.sounding.currentNoteName(), "");
    EXPECT_TRUE (in.sounding.qHold.isOn());
    EXPECT_EQ (in.sounding.qHold.note(), 68);
    EXPECT_FALSE (rig.log.contains ("Released normal version of held note"));
}

TEST_F (OctaveShiftFixture, AnUnpolledDigitPressShiftsThenEntersTheHeldKeys)
{
    sounding (60, "c3");

    pressUnpolledDigit (U'3');

    EXPECT_EQ (in.heldKeys.globalOctaveShift(), 1);
    EXPECT_EQ (in.sounding.currentNote(), -1);
    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("3"));
    EXPECT_TRUE (rig.log.containsInOrder ({ "Stopping note due to octave change with natural release: 60",
                                            "Key Pressed: 3 | Key Code: 196659 | Active Keys: 3 " })) << rig.log.dump();
}

TEST_F (OctaveShiftFixture, AQueuedTapStillSoundsAsAShortNote)
{
    // A staccato tap: the keys are up and the note-on is still waiting when the octave changes.
    rig.press ("x");
    rig.advance (40); // resolved, 60 queued
    rig.release ("x");
    ASSERT_TRUE (in.scheduler.hasQueuedNoteOn());

    in.applyGlobalOctaveShift ("3");
    EXPECT_TRUE (in.scheduler.hasQueuedNoteOn());
    rig.advance (200);

    // The tap sounds at the octave it was played in, then ends after the quick-tap delay.
    std::vector<std::string> notes;

    for (const auto& m : sent())
        if (m.isNoteOn() || m.isNoteOff())
            notes.push_back (toHex (m));

    EXPECT_EQ (notes.back(), "80 3c 40") << rig.log.dump();
    EXPECT_NE (std::find (notes.begin(), notes.end(), "90 3c 46"), notes.end()) << rig.log.dump();
}

TEST_F (OctaveShiftFixture, OnlyDigitsOneToThreeShift)
{
    in.applyGlobalOctaveShift ("4");
    in.keyPressed ({ 52, U'4', false });

    EXPECT_EQ (in.heldKeys.globalOctaveShift(), 0);
    EXPECT_TRUE (rig.log.linesStartingWith ("GLOBAL OCTAVE SHIFT").empty());
}

} // namespace quill
