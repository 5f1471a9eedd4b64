#include "TestSupport.h"
#include "core/ui/ControlIntents.h"

#include <gtest/gtest.h>

namespace quill::test
{
namespace
{

/** The wire as hex; "<channel reset>" and "<reset burst>" in an expectation stand for the
    cleanup's three channel-1 messages and the switches' 32 controller resets. */
std::vector<std::string> hexOf (const Wire& wire)
{
    std::vector<std::string> hex;
    for (const auto& sent : wire.messages)
        hex.push_back (toHex (sent.message));
    return hex;
}

std::vector<std::string> expand (const std::vector<std::string>& expected)
{
    std::vector<std::string> hex;

    for (const auto& item : expected)
    {
        if (item == "<channel reset>")
        {
            for (int controller : { 123, 120, 123 })
                hex.push_back (toHex (MidiMessage::controller (1, controller, 0)));
        }
        else if (item == "<reset burst>")
        {
            for (int channel = 1; channel <= 16; ++channel)
                for (int controller : { 123, 121 })
                    hex.push_back (toHex (MidiMessage::controller (channel, controller, 0)));
        }
        else
        {
            hex.push_back (item);
        }
    }

    return hex;
}

TEST (Transposition, OneValueNamesBothSaxophoneSwitches)
{
    struct Case { int semitones; int stored; bool alto, tenor; };
    const Case cases[] = {
        { 0,  0,  false, false },
        { 3,  3,  true,  false },
        { 10, 10, false, true },
        { 2,  2,  false, false },
        { 11, 11, false, false },
        { 12, 0,  false, false }, // out of range: concert
        { -1, 0,  false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.semitones);
        const Transposition t (c.semitones);
        EXPECT_EQ (t.semitones(), c.stored);
        EXPECT_EQ (t.isEbAlto(), c.alto);
        EXPECT_EQ (t.isBbTenor(), c.tenor);
        EXPECT_EQ (t.isSaxophone(), c.alto || c.tenor);
        EXPECT_EQ (t.isConcert(), c.stored == 0);
    }

    EXPECT_EQ (Transposition::ebAlto(), Transposition (3));
    EXPECT_EQ (Transposition::bbTenor(), Transposition (10));
    EXPECT_EQ (Transposition::concert(), Transposition());
}

TEST (ControlIntents, EveryControlSetsTheOneTranspositionInItsOwnWay)
{
    using C = TranspositionControl;

    struct Case
    {
        const char* what;
        C from;
        int to;
        int before;
        bool noteSounds; ///< note 60 is the current note
        bool midiOn;
        int after;
        bool alto, tenor;
        std::vector<std::string> lines;
        std::vector<std::string> wire;
        bool noteStopped;
    };

    const std::string keyList = "the key's name";

    const Case cases[] = {
        { "8 from concert", C::keyboard, 3, 0, true, true, 3, true, false,
          { "KEY 8: Eb Alto Sax Transposition ON" }, { "80 3c 00" }, true },
        { "9 over alto with MIDI off", C::keyboard, 10, 3, true, false, 10, false, true,
          { "KEY 9: Bb Tenor Sax Transposition ON" }, {}, false },
        { "0 from tenor", C::keyboard, 0, 10, true, true, 0, false, false,
          { "KEY 0: Reset to Default Transposition" }, { "80 3c 00" }, true },
        { "0 from a key chosen in the list", C::keyboard, 0, 5, true, true, 0, false, false,
          {}, {}, false },
        { "alto switch on while a note sounds", C::altoSwitch, 3, 0, true, true, 3, true, false,
          { "MIDI Cleanup: Releasing last played note: 60", "MIDI Cleanup: Reset sequence completed",
            "Eb Alto Saxophone Transposition: ON" },
          { "80 3c 00", "<channel reset>", "<reset burst>" }, true },
        { "alto switch on over tenor, MIDI off, silent", C::altoSwitch, 3, 10, false, false, 3, true, false,
          { "MIDI Cleanup: Skipped (MIDI inactive)", "Eb Alto Saxophone Transposition: ON" },
          { "<reset burst>" }, false },
        { "tenor switch off, MIDI off, a note sounds", C::tenorSwitch, 0, 10, true, false, 0, false, false,
          { "MIDI Cleanup: Skipped (MIDI inactive)", "Stopping note due to transposition change: 60",
            "Bb Tenor Saxophone Transposition: OFF" },
          { "<reset burst>", "80 3c 00" }, true },
        { "tenor switch on from a key in the list", C::tenorSwitch, 10, 7, false, true, 10, false, true,
          { "MIDI Cleanup: Reset sequence completed", "Bb Tenor Saxophone Transposition: ON" },
          { "<channel reset>", "<reset burst>" }, false },
        { "key list away from alto", C::keyList, 5, 3, true, true, 5, false, false,
          { "Stopping note due to key transposition change: 60", "Key Transposition changed to: " + keyList + " (5 semitones)" },
          { "80 3c 00" }, true },
        { "key list to Bb, MIDI off", C::keyList, 10, 0, true, false, 10, false, true,
          { "Key Transposition changed to: " + keyList + " (10 semitones)" }, {}, false },
        { "key list to concert, nothing sounds", C::keyList, 0, 10, false, true, 0, false, false,
          { "Key Transposition changed to: " + keyList + " (0 semitones)" }, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r;
        auto& in = r.instrument;
        in.settings.transposition = Transposition (c.before);
        in.settings.midiActive = c.midiOn;

        if (c.noteSounds)
            own::sounding (in).makeCurrent (60, "c3");

        in.setTransposition (Transposition (c.to), c.from, keyList);

        EXPECT_EQ (in.settings.transposition.semitones(), c.after);
        EXPECT_EQ (in.settings.transposition.isEbAlto(), c.alto);
        EXPECT_EQ (in.settings.transposition.isBbTenor(), c.tenor);
        EXPECT_EQ (r.log.lines, c.lines) << r.log.dump();
        EXPECT_EQ (hexOf (r.wire), expand (c.wire)) << r.wire.dump();
        EXPECT_EQ (in.sounding.currentNote(), c.noteStopped || ! c.noteSounds ? -1 : 60);

        // Whatever the panel is told agrees with the one value.
        for (const auto& [toggle, on] : r.panel.toggles)
            EXPECT_EQ (on, toggle == Toggle::alto ? c.alto : c.tenor);

        for (const auto& [toggle, text] : r.panel.toggleTexts)
            EXPECT_EQ (text, toggle == Toggle::alto ? (c.alto ? "Eb ALTO ON" : "Eb ALTO")
                                                    : (c.tenor ? "Bb TENOR ON" : "Bb TENOR"));

        if (c.from == C::keyList)
            EXPECT_FALSE (r.panel.shownTransposition.has_value());
        else
            EXPECT_EQ (r.panel.shownTransposition, Transposition (c.after));
    }
}

TEST (ControlIntents, ASwitchChangedByTheOtherControlsIsSetFromCodeButAClickedOneOnlyRelabelled)
{
    using C = TranspositionControl;

    struct Case
    {
        const char* what;
        C from;
        int to, before;
        std::map<Toggle, bool> states;
        std::map<Toggle, std::string> texts;
    };

    const Case cases[] = {
        { "8 over tenor", C::keyboard, 3, 10, { { Toggle::alto, true }, { Toggle::tenor, false } },
          { { Toggle::alto, "Eb ALTO ON" }, { Toggle::tenor, "Bb TENOR" } } },
        { "0 from a key in the list", C::keyboard, 0, 5, {}, {} },
        { "alto clicked on over tenor", C::altoSwitch, 3, 10, { { Toggle::tenor, false } },
          { { Toggle::alto, "Eb ALTO ON" }, { Toggle::tenor, "Bb TENOR" } } },
        { "tenor clicked off", C::tenorSwitch, 0, 10, {}, { { Toggle::tenor, "Bb TENOR" } } },
        { "the list keeps both in step", C::keyList, 2, 2, { { Toggle::alto, false }, { Toggle::tenor, false } },
          { { Toggle::alto, "Eb ALTO" }, { Toggle::tenor, "Bb TENOR" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r;
        r.instrument.settings.transposition = Transposition (c.before);

        r.instrument.setTransposition (Transposition (c.to), c.from, "x");

        EXPECT_EQ (r.panel.toggles, c.states);
        EXPECT_EQ (r.panel.toggleTexts, c.texts);
    }
}

TEST (ControlIntents, TheArrowKeysAndTheBassSwitchSetTheBassRowAlike)
{
    struct Case
    {
        BassRowControl from;
        bool on;
        std::vector<std::string> lines;
        std::map<Toggle, bool> states;
    };

    const Case cases[] = {
        { BassRowControl::keyboard, true, { "Bass Row Mode: ON", "DOWN ARROW: Bass Row Mode ON" }, { { Toggle::bass, true } } },
        { BassRowControl::keyboard, false, { "Bass Row Mode: OFF", "UP ARROW: Bass Row Mode OFF" }, { { Toggle::bass, false } } },
        { BassRowControl::bassSwitch, true, { "Bass Row Mode: ON" }, {} },
        { BassRowControl::bassSwitch, false, { "Bass Row Mode: OFF" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lines.back());
        Rig r;
        r.instrument.settings.bassRowMode = ! c.on;
        own::sounding (r.instrument).makeCurrent (60, "c3");

        r.instrument.setBassRow (c.on, c.from);

        EXPECT_EQ (r.instrument.settings.bassRowMode, c.on);
        EXPECT_EQ (r.log.lines, c.lines);
        EXPECT_EQ (r.panel.toggles, c.states);
        EXPECT_EQ (r.panel.repaintCount, 1);
        EXPECT_TRUE (r.wire.messages.empty()) << "the sounding note goes on at its pitch";
        EXPECT_EQ (r.instrument.sounding.currentNote(), 60);
    }
}

} // namespace
} // namespace quill::test
