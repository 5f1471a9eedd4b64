#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill
{
using test::keys;

namespace
{
    struct KeyPressFixture : ::testing::Test
    {
        test::Rig rig;
        Instrument& in = rig.instrument;

        bool press (int code, char32_t text = 0, bool command = false)
        {
            return in.keyPressed ({ code, text, command });
        }

        void sounding (int note, const std::string& name)
        {
            own::sounding (in).makeCurrent (note, name);
        }

        void at (std::uint32_t t) { rig.clock.set (t); }

        std::vector<MidiMessage> sent() const { return rig.wire.plain(); }
    };
}

//==============================================================================
// Command-Q

TEST_F (KeyPressFixture, CommandQAsksToQuitAndDoesNothingElse)
{
    sounding (68, "g#3");

    for (int code : { 81, 113 })
        EXPECT_TRUE (press (code, U'q', true));

    EXPECT_EQ (rig.panel.quitRequests, 2);
    EXPECT_FALSE (in.sounding.qHold.isOn());
    EXPECT_TRUE (in.heldKeys.activeKeys().empty());
    EXPECT_TRUE (rig.panel.timerStarts.empty());
    EXPECT_TRUE (rig.log.lines.empty());
}

//==============================================================================
// Arrow keys

TEST_F (KeyPressFixture, DownAndUpSwitchBassRowModeThroughItsCallback)
{
    EXPECT_TRUE (press (KeyCodes::downKey));

    EXPECT_TRUE (in.settings.bassRowMode);
    EXPECT_TRUE (rig.panel.toggles.at (Toggle::bass));
    // "Bass Row Mode: ON" is written by the bass switch callback (control callbacks area).
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "Bass Row Mode: ON", "DOWN ARROW: Bass Row Mode ON" }));

    rig.log.clear();
    press (KeyCodes::upKey);

    EXPECT_FALSE (in.settings.bassRowMode);
    EXPECT_FALSE (rig.panel.toggles.at (Toggle::bass));
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "Bass Row Mode: OFF", "UP ARROW: Bass Row Mode OFF" }));
}

TEST_F (KeyPressFixture, ArrowsThatWouldNotChangeTheirModeDoNothing)
{
    struct Case { int code; bool bass; bool hold; };
    const Case cases[] = {
        { KeyCodes::downKey,  true,  false },
        { KeyCodes::upKey,    false, false },
        { KeyCodes::rightKey, false, true  },
        { KeyCodes::leftKey,  false, false },
    };

    for (const auto& c : cases)
    {
        in.settings.bassRowMode = c.bass;
        own::sounding (in).noteHold.switchTo (c.hold);
        rig.log.clear();
        rig.panel.toggles.clear();
        const auto repaints = rig.panel.repaintCount;

        EXPECT_TRUE (press (c.code));

        EXPECT_EQ (in.settings.bassRowMode, c.bass);
        EXPECT_EQ (in.sounding.noteHold.isOn(), c.hold);
        EXPECT_TRUE (rig.log.lines.empty()) << rig.log.dump();
        EXPECT_TRUE (rig.panel.toggles.empty());
        EXPECT_EQ (rig.panel.repaintCount, repaints);
    }
}

TEST_F (KeyPressFixture, RightSwitchesNoteHoldOnSilently)
{
    own::heldKeys (in).recordKeyActivity (5);

    press (KeyCodes::rightKey);

    EXPECT_TRUE (in.sounding.noteHold.isOn());
    EXPECT_TRUE (rig.panel.toggles.at (Toggle::hold));
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "RIGHT ARROW: Note Hold Mode ON" });
    EXPECT_TRUE (rig.panel.timerStarts.empty());
    EXPECT_EQ (in.heldKeys.lastKeyActivityTime(), 5u);
}

TEST_F (KeyPressFixture, LeftReleasesTheHeldNote)
{
    struct Case { int current; bool midi; bool expectRelease; int currentAfter; };
    const Case cases[] = {
        { 68, true,  true,  -1 }, // the held note is the sounding one: both cleared
        { 72, true,  true,  72 }, // another note sounds: it is left alone
        { 68, false, false, 68 }, // MIDI off: the hold ends, nothing is released
    };

    for (const auto& c : cases)
    {
        rig.wire.clear();
        rig.log.clear();
        in.settings.midiActive = c.midi;
        own::sounding (in).noteHold.switchTo (true);
        own::sounding (in).noteHold.hold (68, "g#3");
        sounding (c.current, "x");
        own::sounding (in).noteHold.startTransition (rig.clock.nowMs());

        press (KeyCodes::leftKey);

        EXPECT_FALSE (in.sounding.noteHold.isOn());
        EXPECT_FALSE (rig.panel.toggles.at (Toggle::hold));
        EXPECT_EQ (in.sounding.currentNote(), c.currentAfter);
        EXPECT_TRUE (in.sounding.noteHold.transitionActive());

        if (c.expectRelease)
        {
            EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "LEFT ARROW: Note Hold Mode OFF",
                                                                  "Releasing held note 68 (g#3)" }));
            EXPECT_EQ (sent(), std::vector<MidiMessage> { test::NoteMessages::noteOff (1, 68, 64) });
            EXPECT_EQ (in.sounding.noteHold.note(), -1);
            EXPECT_EQ (in.sounding.noteHold.noteName(), "");
            EXPECT_EQ (in.sounding.currentNoteName(), c.currentAfter == -1 ? "" : "x");
        }
        else
        {
            EXPECT_EQ (rig.log.lines, std::vector<std::string> { "LEFT ARROW: Note Hold Mode OFF" });
            EXPECT_TRUE (sent().empty());
            EXPECT_EQ (in.sounding.noteHold.note(), 68);
        }
    }
}

//==============================================================================
// Q-key hold

TEST_F (KeyPressFixture, EveryPressOfQTogglesTheHoldAndItsAutoRepeatDoesNot)
{
    sounding (68, "g#3");
    const std::uint32_t t0 = 2'000'000;

    // Pressed: the key-state reading sees Q go down, then the press arrives.
    at (t0);
    rig.press ("q");
    EXPECT_TRUE (in.sounding.qHold.isOn());
    EXPECT_EQ (in.sounding.qHold.note(), 68);
    EXPECT_EQ (in.sounding.qHold.noteName(), "g#3");
    EXPECT_TRUE (rig.log.contains ("Q KEY: Note hold activated for 68 (g#3)"));

    // Held down, the keyboard repeats it: ignored, however long it repeats.
    for (std::uint32_t dt : { 250u, 300u, 330u, 1000u })
    {
        at (t0 + dt);
        rig.repeatKey ('q');
        EXPECT_TRUE (in.sounding.qHold.isOn()) << dt;
    }

    // Let go and pressed again 100 ms later: a real press ends the hold.
    rig.release ("q");
    at (t0 + 1100);
    rig.press ("q");
    EXPECT_FALSE (in.sounding.qHold.isOn());
    EXPECT_EQ (in.sounding.qHold.note(), -1);
    EXPECT_EQ (in.sounding.qHold.noteName(), "");
    EXPECT_EQ (rig.log.linesStartingWith ("Q KEY: ").size(), 2u) << "one start, one release";
    EXPECT_TRUE (rig.log.contains ("Q KEY: Releasing held note 68 (g#3)"));

    // Q never enters the chord.
    EXPECT_TRUE (in.heldKeys.activeKeys().empty());
}

TEST_F (KeyPressFixture, TwoQuickPressesOfQStartAndEndTheHold)
{
    // A player taps Q twice within a tenth of a second: the second tap ends the hold, so the
    // note does not ring on with every key up. This holds at every counter value, the counter's
    // wrap to 0 included.
    for (std::uint32_t t0 : { 2'000'000u, 0u, 5u, 0xffff'ff00u })
    {
        test::Rig r;
        own::sounding (r.instrument).makeCurrent (68, "g#3");
        r.clock.set (t0);
        r.press ("q");
        r.release ("q");
        EXPECT_TRUE (r.instrument.sounding.qHold.isOn()) << t0;

        r.clock.set (t0 + 80);
        r.press ("q");
        r.release ("q");
        EXPECT_FALSE (r.instrument.sounding.qHold.isOn()) << t0;
        EXPECT_TRUE (r.log.contains ("Q KEY: Releasing held note 68 (g#3)")) << t0;
    }
}

TEST_F (KeyPressFixture, QWithShiftStillTogglesTheHold)
{
    sounding (62, "d3");
    press (81, U'Q'); // Shift gives the upper-case character; only Command makes it a quit

    EXPECT_TRUE (in.sounding.qHold.isOn());
    EXPECT_EQ (rig.panel.quitRequests, 0);
}

TEST_F (KeyPressFixture, QWithNothingSoundingDoesNothing)
{
    at (3'000'000);
    press (81, U'q');

    EXPECT_FALSE (in.sounding.qHold.isOn());
    EXPECT_TRUE (rig.log.lines.empty());
}

TEST_F (KeyPressFixture, QOffWithMidiInactiveKeepsTheNoteButEndsTheHold)
{
    own::sounding (in).qHold.start (60, "c3");
    in.settings.midiActive = false;

    press (81, U'q');

    EXPECT_FALSE (in.sounding.qHold.isOn());
    EXPECT_EQ (in.sounding.qHold.note(), 60);
    EXPECT_TRUE (sent().empty());
    EXPECT_TRUE (rig.log.lines.empty());
}

//==============================================================================
// Space bar and the general path

TEST_F (KeyPressFixture, SpaceIsStoredByName)
{
    in.settings.latencyMs = 40;
    own::scheduler (in).startReleaseBuffer (rig.clock.nowMs());

    press (32, U' ');

    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("space"));
    EXPECT_EQ (in.heldKeys.lastKeyActivityTime(), rig.clock.nowMs());
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Space key detected, using 'space' string instead of literal space" });
    EXPECT_FALSE (in.scheduler.releaseBufferActive());
    // restartScheduler (scheduler area) restarts the panel timer with the latency.
    EXPECT_EQ (rig.panel.timerStarts, std::vector<int> { 40 });
}

TEST_F (KeyPressFixture, GeneralPathStoresTheLowerCasedCharacter)
{
    struct Case { int code; char32_t text; const char* stored; const char* line; };
    const Case cases[] = {
        { 65, U'a', "a",  "Key Pressed: a | Key Code: 65 | Active Keys: a " },
        { 65, U'A', "a",  "Key Pressed: a | Key Code: 65 | Active Keys: a " },  // Shift with a
        { 49, U'!', "!",  "Key Pressed: ! | Key Code: 49 | Active Keys: ! " },  // Shift with 1
        { 59, U';', ";",  "Key Pressed: ; | Key Code: 59 | Active Keys: ; " },
        { 0x1000e, 0, "", "Key Pressed:  | Key Code: 65550 | Active Keys: " },  // no text character
    };

    for (const auto& c : cases)
    {
        own::heldKeys (in).holdKeys ({});
        own::heldKeys (in).recordKeyActivity (0);
        own::scheduler (in).startReleaseBuffer (rig.clock.nowMs());
        rig.panel.timerStarts.clear();
        rig.log.clear();

        EXPECT_TRUE (press (c.code, c.text));

        EXPECT_EQ (in.heldKeys.activeKeys(), keys (c.stored));
        EXPECT_EQ (rig.log.lines, std::vector<std::string> { c.line });
        EXPECT_EQ (in.heldKeys.lastKeyActivityTime(), rig.clock.nowMs());
        EXPECT_FALSE (in.scheduler.releaseBufferActive());
        EXPECT_EQ (rig.panel.timerStarts, std::vector<int> { 30 });
    }
}

TEST_F (KeyPressFixture, APressAddsToTheHeldKeysWithoutDuplicates)
{
    own::heldKeys (in).holdKeys (keys ("a s"));

    press (68, U'd');
    press (65, U'a');

    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("a d s"));
    EXPECT_EQ (rig.log.lines.back(), "Key Pressed: a | Key Code: 65 | Active Keys: a d s ");
}

TEST_F (KeyPressFixture, KeyFourIsAnnouncedThenTakesTheGeneralPath)
{
    press (52, U'4');

    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("4"));
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "KEY '4' PRESSED - handled through regular key mapping",
                                                          "Key Pressed: 4 | Key Code: 52 | Active Keys: 4 " }));
    EXPECT_EQ (rig.panel.timerStarts, std::vector<int> { 30 });
}

TEST_F (KeyPressFixture, ALetterPressedUnderShiftEntersThroughThePress)
{
    rig.press ("asdf");
    rig.setModifierDown (true);
    EXPECT_TRUE (in.heldKeys.activeKeys().empty()); // the modifier change drops every held key

    rig.pressKey (74, U'J');
    EXPECT_EQ (in.heldKeys.activeKeys(), keys ("j"));
}

//==============================================================================
// Transposition keys 8, 9, 0

namespace
{
    struct TranspositionCase
    {
        const char* name;
        int code;
        bool altoBefore, tenorBefore;
        int transpositionBefore;
        bool altoAfter, tenorAfter;
        int transpositionAfter;
        int shownAfter;          // the transposition the key list is told to show; -1: not told
        const char* line;        // nullptr: no line
        bool releases;
    };

    const TranspositionCase transpositionCases[] = {
        { "8 from concert",  56, false, false, 0,  true,  false, 3,  3,  "KEY 8: Eb Alto Sax Transposition ON", true },
        { "8 from tenor",    56, false, true,  10, true,  false, 3,  3,  "KEY 8: Eb Alto Sax Transposition ON", true },
        { "8 when alto",     56, true,  false, 3,  true,  false, 3,  -1, nullptr, false },
        { "9 from concert",  57, false, false, 0,  false, true,  10, 10, "KEY 9: Bb Tenor Sax Transposition ON", true },
        { "9 from alto",     57, true,  false, 3,  false, true,  10, 10, "KEY 9: Bb Tenor Sax Transposition ON", true },
        { "9 when tenor",    57, false, true,  10, false, true,  10, -1, nullptr, false },
        { "0 from alto",     48, true,  false, 3,  false, false, 0,  0,  "KEY 0: Reset to Default Transposition", true },
        { "0 from tenor",    48, false, true,  10, false, false, 0,  0,  "KEY 0: Reset to Default Transposition", true },
        { "0 from key of A", 48, false, false, 5,  false, false, 0,  0,  nullptr, false },
    };
}

TEST_F (KeyPressFixture, TranspositionKeys)
{
    for (const auto& c : transpositionCases)
    {
        SCOPED_TRACE (c.name);
        rig.wire.clear();
        rig.log.clear();
        rig.panel.toggles.clear();
        rig.panel.toggleTexts.clear();
        rig.panel.shownTransposition.reset();
        in.settings.transposition = Transposition (c.transpositionBefore);
        ASSERT_EQ (in.settings.transposition.isEbAlto(), c.altoBefore);
        ASSERT_EQ (in.settings.transposition.isBbTenor(), c.tenorBefore);
        own::heldKeys (in).holdKeys (keys ("a s d f"));
        own::heldKeys (in).recordKeyActivity (7);
        sounding (68, "g#3");

        EXPECT_TRUE (press (c.code, (char32_t) c.code));

        EXPECT_EQ (in.settings.transposition.isEbAlto(), c.altoAfter);
        EXPECT_EQ (in.settings.transposition.isBbTenor(), c.tenorAfter);
        EXPECT_EQ (in.settings.transposition.semitones(), c.transpositionAfter);

        if (c.shownAfter < 0)
            EXPECT_FALSE (rig.panel.shownTransposition.has_value());
        else
            EXPECT_EQ (rig.panel.shownTransposition, Transposition (c.shownAfter));

        // Switches change state only where they change, and always with their label.
        if (c.altoAfter != c.altoBefore)
        {
            EXPECT_EQ (rig.panel.toggles[Toggle::alto], c.altoAfter);
            EXPECT_EQ (rig.panel.toggleTexts[Toggle::alto], c.altoAfter ? "Eb ALTO ON" : "Eb ALTO");
        }

        if (c.tenorAfter != c.tenorBefore)
        {
            EXPECT_EQ (rig.panel.toggles[Toggle::tenor], c.tenorAfter);
            EXPECT_EQ (rig.panel.toggleTexts[Toggle::tenor], c.tenorAfter ? "Bb TENOR ON" : "Bb TENOR");
        }

        if (c.line != nullptr)
            EXPECT_EQ (rig.log.lines, std::vector<std::string> { c.line });
        else
            EXPECT_TRUE (rig.log.lines.empty());

        if (c.releases)
        {
            EXPECT_EQ (sent(), std::vector<MidiMessage> { test::NoteMessages::noteOff (1, 68, 0) });
            EXPECT_EQ (in.sounding.currentNote(), -1);
            EXPECT_EQ (in.sounding.currentNoteName(), "");
        }
        else
        {
            EXPECT_TRUE (sent().empty());
            EXPECT_EQ (in.sounding.currentNote(), 68);
        }

        // No key set, activity stamp or timer change.
        EXPECT_EQ (in.heldKeys.activeKeys(), keys ("a s d f"));
        EXPECT_EQ (in.heldKeys.lastKeyActivityTime(), 7u);
        EXPECT_TRUE (rig.panel.timerStarts.empty());
    }
}

TEST_F (KeyPressFixture, TranspositionKeysReleaseNothingWithMidiInactive)
{
    in.settings.midiActive = false;
    sounding (68, "g#3");

    press (56, U'8');

    EXPECT_TRUE (in.settings.transposition.isEbAlto());
    EXPECT_EQ (in.sounding.currentNote(), 68);
    EXPECT_TRUE (sent().empty());
}

TEST_F (KeyPressFixture, TranspositionKeyDropsTheQueuedNoteOnOfTheReleasedNote)
{
    // A first note decided a moment ago is still waiting in the queue. The key releases it; it must
    // not start afterwards at the old pitch. (cancelQueuedNoteOn and the tick are the scheduler's.)
    sounding (68, "g#3");
    in.queueNoteOn (68, 20);

    press (57, U'9');

    EXPECT_FALSE (in.scheduler.hasQueuedNoteOn());
    EXPECT_EQ (in.scheduler.queuedNote(), -1);
    EXPECT_EQ (sent(), std::vector<MidiMessage> { test::NoteMessages::noteOff (1, 68, 0) });

    rig.panel.startTimer (2);
    rig.advance (50);

    for (const auto& m : sent())
        EXPECT_FALSE (m.isNoteOn()) << toHex (m);
}

} // namespace quill
