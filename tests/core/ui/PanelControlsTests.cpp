#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill::test
{
namespace
{

std::vector<std::string> hexOf (const Wire& wire)
{
    std::vector<std::string> hex;
    for (const auto& sent : wire.messages)
        hex.push_back (toHex (sent.message));
    return hex;
}

/** The 32 messages of the transposition switches: all notes off and reset all controllers on
    every channel in turn. */
std::vector<std::string> transpositionBurst()
{
    std::vector<std::string> hex;
    for (int channel = 1; channel <= 16; ++channel)
    {
        hex.push_back (toHex (MidiMessage::controller (channel, 123, 0)));
        hex.push_back (toHex (MidiMessage::controller (channel, 121, 0)));
    }
    return hex;
}

struct Controls : ::testing::Test
{
    Rig rig;
    Instrument& instrument = rig.instrument;

    void sound (int note, const std::string& name)
    {
        own::sounding (instrument).makeCurrent (note, name);
    }

    void hold (int note, const std::string& name)
    {
        own::sounding (instrument).noteHold.switchTo (true);
        own::sounding (instrument).noteHold.hold (note, name);
    }
};

//==============================================================================
TEST_F (Controls, MidiOffReleasesTheSoundingNoteWithItsNaturalTail)
{
    sound (60, "c3");

    instrument.onMidiToggleClicked (false);

    EXPECT_FALSE (instrument.settings.midiActive);
    EXPECT_EQ (hexOf (rig.wire), (std::vector<std::string> { "80 3c 40", "b0 0b 00" }));
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "MIDI turned off - releasing note with natural tail: 60",
                                                          "MIDI Active: OFF" }));
    EXPECT_EQ (instrument.sounding.currentNote(), -1);
    EXPECT_EQ (instrument.sounding.currentNoteName(), "");
    EXPECT_GT (rig.panel.repaintCount, 0);

    rig.wire.clear();
    rig.log.clear();
    instrument.onMidiToggleClicked (true);

    EXPECT_TRUE (instrument.settings.midiActive);
    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "MIDI Active: ON" });
}

TEST_F (Controls, MidiOffAlsoEndsNotesThatSoundWithoutBeingCurrent)
{
    // A tracked quick tap (62), a note kept by note hold (64) and one kept by the Q-key hold (67):
    // with MIDI off no other path could release them later.
    sound (60, "c3");
    hold (64, "e3");
    own::sounding (instrument).qHold.start (67, "");
    trackOnly (instrument, { 60, 62, 64 });

    instrument.onMidiToggleClicked (false);

    EXPECT_EQ (hexOf (rig.wire), (std::vector<std::string> { "80 3c 40", "b0 0b 00", "80 3e 40", "80 40 40", "80 43 40" }));
    EXPECT_TRUE (instrument.sounding.trackedNotes().empty());
    EXPECT_EQ (instrument.sounding.noteHold.note(), -1);
    EXPECT_EQ (instrument.sounding.qHold.note(), -1);

    rig.wire.clear();
    instrument.onMidiToggleClicked (true);
    EXPECT_TRUE (rig.wire.messages.empty());
}

TEST_F (Controls, MidiOffWithNothingSoundingOrNoOutputSendsNothing)
{
    instrument.onMidiToggleClicked (false);
    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "MIDI Active: OFF" });

    Rig noOutput { false };
    own::sounding (noOutput.instrument).makeCurrent (60, "");
    noOutput.instrument.onMidiToggleClicked (false);
    EXPECT_EQ (noOutput.instrument.sounding.currentNote(), -1);
    EXPECT_TRUE (noOutput.log.contains ("MIDI turned off - releasing note with natural tail: 60"));
}

//==============================================================================
TEST_F (Controls, HoldOffReleasesTheHeldNoteOnlyWhileMidiIsOn)
{
    struct Case { bool midiActive; int currentNote; bool released; };
    const Case cases[] = {
        { true,  62, true },  // the held note is the sounding one
        { true,  65, true },  // another note sounds: it is left alone
        { false, 62, false }, // MIDI off: the held note stays
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.midiActive) + " " + std::to_string (c.currentNote));
        Rig r;
        auto& in = r.instrument;
        in.settings.midiActive = c.midiActive;
        own::sounding (in).noteHold.switchTo (true);
        own::sounding (in).noteHold.hold (62, "d3");
        own::sounding (in).makeCurrent (c.currentNote, "sounding");
        own::sounding (in).noteHold.startTransition (r.clock.nowMs());

        in.onHoldToggleClicked (false);

        EXPECT_FALSE (in.sounding.noteHold.isOn());
        EXPECT_FALSE (in.sounding.noteHold.transitionActive());
        EXPECT_EQ (r.log.lines.front(), "Note Hold Mode: DEACTIVATED");

        if (c.released)
        {
            EXPECT_EQ (hexOf (r.wire), std::vector<std::string> { "80 3e 40" });
            EXPECT_TRUE (r.log.contains ("Releasing held note 62 (d3)")) << r.log.dump();
            EXPECT_EQ (in.sounding.noteHold.note(), -1);
            EXPECT_EQ (in.sounding.noteHold.noteName(), "");
            EXPECT_EQ (in.sounding.currentNote(), c.currentNote == 62 ? -1 : c.currentNote);
        }
        else
        {
            EXPECT_TRUE (r.wire.messages.empty());
            EXPECT_EQ (r.log.lines.size(), 1u) << r.log.dump();
            EXPECT_EQ (in.sounding.noteHold.note(), 62);
            EXPECT_EQ (in.sounding.currentNote(), 62);
        }
    }
}

TEST_F (Controls, HoldOnOnlySwitchesTheMode)
{
    sound (60, "c3");
    instrument.onHoldToggleClicked (true);

    EXPECT_TRUE (instrument.sounding.noteHold.isOn());
    EXPECT_EQ (instrument.sounding.currentNote(), 60);
    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Note Hold Mode: ACTIVATED" });
}

//==============================================================================
TEST_F (Controls, VelocityIsTruncatedAndLogged)
{
    instrument.onVelocityChanged (90.9);
    EXPECT_EQ (instrument.settings.velocity, 90);
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Velocity changed to: 90" });
    EXPECT_TRUE (rig.wire.messages.empty());
}

TEST_F (Controls, ExpressionIsSentOnlyWithMidiOnAndAnOutputOpen)
{
    instrument.onExpressionChanged (100.6);
    EXPECT_EQ (instrument.settings.expressionValue, 100);
    EXPECT_EQ (hexOf (rig.wire), std::vector<std::string> { "b0 0b 64" });
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Expression changed to: 100" });

    rig.wire.clear();
    rig.log.clear();
    instrument.settings.midiActive = false;
    instrument.onExpressionChanged (40);
    EXPECT_EQ (instrument.settings.expressionValue, 40);
    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_TRUE (rig.log.lines.empty());

    Rig noOutput { false };
    noOutput.instrument.onExpressionChanged (40);
    EXPECT_EQ (noOutput.instrument.settings.expressionValue, 40);
    EXPECT_TRUE (noOutput.log.lines.empty());
}

//==============================================================================
TEST_F (Controls, LatencyUnchangedLeavesTheTimerAlone)
{
    instrument.onLatencyChanged (30);

    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Latency unchanged: 30ms" });
    EXPECT_TRUE (rig.panel.timerStarts.empty());
    EXPECT_EQ (instrument.settings.latencyMs, 30);
}

TEST_F (Controls, LatencyChangeRestartsTheSchedulerAtItsCheckInterval)
{
    struct Case { int latency; int interval; };
    const Case cases[] = { { 10, 1 }, { 15, 1 }, { 20, 2 }, { 25, 2 }, { 35, 1 }, { 50, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latency);
        Rig r;
        r.instrument.onLatencyChanged (c.latency);

        EXPECT_EQ (r.instrument.settings.latencyMs, c.latency);
        EXPECT_EQ (r.log.lines, std::vector<std::string> { "Latency changed to " + std::to_string (c.latency) + "ms" });
        ASSERT_FALSE (r.panel.timerStarts.empty());
        EXPECT_EQ (r.panel.timerStarts.back(), c.interval);
        EXPECT_TRUE (r.panel.timerRunning);
    }
}

//==============================================================================
TEST_F (Controls, TranspositionSwitchRunsTheCleanupThenTheControllerBurst)
{
    sound (60, "c3");
    trackOnly (instrument, { 60 });
    const auto start = rig.clock.nowMs();

    instrument.onAltoToggleClicked (true);

    EXPECT_TRUE (instrument.settings.transposition.isEbAlto());
    EXPECT_EQ (instrument.settings.transposition.semitones(), 3);
    EXPECT_EQ (rig.panel.shownTransposition, Transposition (3));
    EXPECT_EQ (rig.panel.toggleTexts[Toggle::alto], "Eb ALTO ON");
    EXPECT_EQ (instrument.sounding.currentNote(), -1);

    // The cleanup releases the note first; the burst comes last, then the 5 ms pause.
    const auto hex = hexOf (rig.wire);
    ASSERT_GE (hex.size(), 33u) << rig.wire.dump();
    EXPECT_EQ (hex.front(), "80 3c 00");
    EXPECT_EQ (std::vector<std::string> (hex.end() - 32, hex.end()), transpositionBurst());
    EXPECT_EQ (rig.panel.pauses, std::vector<int> { 5 });
    EXPECT_EQ (rig.clock.nowMs(), start + 5);

    EXPECT_TRUE (rig.log.containsInOrder ({ "MIDI Cleanup: Releasing last played note: 60",
                                            "MIDI Cleanup: Reset sequence completed",
                                            "Eb Alto Saxophone Transposition: ON" })) << rig.log.dump();
    EXPECT_TRUE (rig.log.linesStartingWith ("Stopping note").empty()) << "the cleanup already released it";
}

TEST_F (Controls, TranspositionSwitchReleasesTheNoteEvenWithMidiOff)
{
    sound (60, "c3");
    instrument.settings.midiActive = false;

    instrument.onTenorToggleClicked (true);

    auto expected = transpositionBurst();
    expected.push_back ("80 3c 00");
    EXPECT_EQ (hexOf (rig.wire), expected) << rig.wire.dump();
    EXPECT_EQ (rig.wire.messages.back().time, rig.wire.messages.front().time + 5) << "the release follows the pause";

    const std::vector<std::string> lines { "MIDI Cleanup: Skipped (MIDI inactive)",
                                           "Stopping note due to transposition change: 60",
                                           "Bb Tenor Saxophone Transposition: ON" };
    EXPECT_EQ (rig.log.lines, lines) << rig.log.dump();
    EXPECT_EQ (instrument.sounding.currentNote(), -1);
}

TEST_F (Controls, TranspositionSwitchesExcludeEachOther)
{
    struct Case
    {
        const char* what;
        bool altoBefore, tenorBefore;
        bool clickAlto, on;
        bool altoAfter, tenorAfter;
        int transposition; ///< also what the key list is told to show
        std::map<Toggle, std::string> texts;
        std::string line;
    };

    const Case cases[] = {
        { "alto on over tenor", false, true, true, true, true, false, 3,
          { { Toggle::alto, "Eb ALTO ON" }, { Toggle::tenor, "Bb TENOR" } }, "Eb Alto Saxophone Transposition: ON" },
        { "tenor on over alto", true, false, false, true, false, true, 10,
          { { Toggle::alto, "Eb ALTO" }, { Toggle::tenor, "Bb TENOR ON" } }, "Bb Tenor Saxophone Transposition: ON" },
        { "alto off", true, false, true, false, false, false, 0,
          { { Toggle::alto, "Eb ALTO" } }, "Eb Alto Saxophone Transposition: OFF" },
        { "tenor off", false, true, false, false, false, false, 0,
          { { Toggle::tenor, "Bb TENOR" } }, "Bb Tenor Saxophone Transposition: OFF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r;
        r.instrument.settings.transposition = c.altoBefore  ? Transposition::ebAlto()
                                            : c.tenorBefore ? Transposition::bbTenor()
                                                            : Transposition::concert();

        if (c.clickAlto)
            r.instrument.onAltoToggleClicked (c.on);
        else
            r.instrument.onTenorToggleClicked (c.on);

        EXPECT_EQ (r.instrument.settings.transposition.isEbAlto(), c.altoAfter);
        EXPECT_EQ (r.instrument.settings.transposition.isBbTenor(), c.tenorAfter);
        EXPECT_EQ (r.instrument.settings.transposition.semitones(), c.transposition);
        EXPECT_EQ (r.panel.shownTransposition, Transposition (c.transposition));
        EXPECT_EQ (r.panel.toggleTexts, c.texts);
        EXPECT_EQ (r.log.lines.back(), c.line);

        // Only the switch that was pushed off by the other one is set from code.
        if (c.on)
            EXPECT_EQ (r.panel.toggles, (std::map<Toggle, bool> { { c.clickAlto ? Toggle::tenor : Toggle::alto, false } }));
        else
            EXPECT_TRUE (r.panel.toggles.empty());
    }
}

TEST_F (Controls, TranspositionSwitchWithoutOutputSkipsBurstAndPause)
{
    Rig noOutput { false };
    noOutput.instrument.onAltoToggleClicked (true);

    EXPECT_TRUE (noOutput.panel.pauses.empty());
    EXPECT_TRUE (noOutput.instrument.settings.transposition.isEbAlto());
    EXPECT_EQ (noOutput.log.lines.back(), "Eb Alto Saxophone Transposition: ON");
}

//==============================================================================
TEST_F (Controls, BassSwitch)
{
    instrument.onBassToggleClicked (true);
    EXPECT_TRUE (instrument.settings.bassRowMode);
    instrument.onBassToggleClicked (false);
    EXPECT_FALSE (instrument.settings.bassRowMode);

    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "Bass Row Mode: ON", "Bass Row Mode: OFF" }));
    EXPECT_EQ (rig.panel.repaintCount, 2);
    EXPECT_TRUE (rig.wire.messages.empty());
}

//==============================================================================
TEST_F (Controls, KeyListKeepsTheSwitchesInStepWithoutRunningThem)
{
    struct Case
    {
        int chosen; ///< semitones, as the window's list gives them
        std::string text;
        int transposition;
        bool alto, tenor;
    };

    const Case cases[] = {
        { 3,  "Eb (Alto Sax)",  3,  true,  false },
        { 10, "Bb (Tenor Sax)", 10, false, true },
        { 0,  "C (Concert)",    0,  false, false },
        { 5,  "F",              5,  false, false },
        { 11, "B",              11, false, false },
        { -1, "",               0,  false, false }, // out of range (nothing selected): concert
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Rig r;
        // Start from a saxophone switch on, so the switches have to change.
        r.instrument.settings.transposition = c.alto ? Transposition::bbTenor() : Transposition::ebAlto();

        r.instrument.onKeyListChanged (Transposition (c.chosen), c.text);

        EXPECT_EQ (r.instrument.settings.transposition.semitones(), c.transposition);
        EXPECT_EQ (r.instrument.settings.transposition.isEbAlto(), c.alto);
        EXPECT_EQ (r.instrument.settings.transposition.isBbTenor(), c.tenor);
        EXPECT_FALSE (r.panel.shownTransposition.has_value()) << "the list shows its own choice";

        const std::map<Toggle, bool> states { { Toggle::alto, c.alto }, { Toggle::tenor, c.tenor } };
        const std::map<Toggle, std::string> texts { { Toggle::alto, c.alto ? "Eb ALTO ON" : "Eb ALTO" },
                                                    { Toggle::tenor, c.tenor ? "Bb TENOR ON" : "Bb TENOR" } };
        EXPECT_EQ (r.panel.toggles, states);
        EXPECT_EQ (r.panel.toggleTexts, texts);

        // The switches' own work (cleanup, burst, pause, their lines) does not happen.
        EXPECT_TRUE (r.wire.messages.empty());
        EXPECT_TRUE (r.panel.pauses.empty());
        EXPECT_EQ (r.log.lines, std::vector<std::string> {
                       "Key Transposition changed to: " + c.text + " (" + std::to_string (c.transposition) + " semitones)" });
    }
}

TEST_F (Controls, KeyChangeReleasesTheSoundingNoteOnlyWhileMidiIsOn)
{
    sound (60, "c3");
    instrument.onKeyListChanged (Transposition (2), "D");

    EXPECT_EQ (hexOf (rig.wire), std::vector<std::string> { "80 3c 00" });
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "Stopping note due to key transposition change: 60",
                                                          "Key Transposition changed to: D (2 semitones)" }));
    EXPECT_EQ (instrument.sounding.currentNote(), -1);

    rig.wire.clear();
    rig.log.clear();
    sound (62, "d3");
    instrument.settings.midiActive = false;
    instrument.onKeyListChanged (Transposition (4), "E");

    EXPECT_TRUE (rig.wire.messages.empty());
    EXPECT_EQ (instrument.sounding.currentNote(), 62);
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Key Transposition changed to: E (4 semitones)" });
}

} // namespace
} // namespace quill::test
