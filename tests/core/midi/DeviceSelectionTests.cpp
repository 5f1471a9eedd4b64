#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace quill::test
{
namespace
{

using OpenResult = FakeCatalogue::OpenResult;

/** An instrument with no devices yet, and a catalogue to choose from. An open input reports
    its closing to the catalogue, so it is closed while the catalogue still exists. */
struct Stage
{
    Rig rig { false };
    FakeCatalogue catalogue { rig.clock, rig.wire };
    ~Stage() { own::devices (rig.instrument).closeInput(); }
};

struct Devices : ::testing::Test
{
    Stage stage;
    Rig& rig = stage.rig;
    FakeCatalogue& catalogue = stage.catalogue;
    Instrument& instrument = rig.instrument;
    CapturedLog& log = rig.log;
};

//==============================================================================
TEST_F (Devices, IacOutputListedAfterAnotherIsConnectedWithTheFullDiagnostics)
{
    catalogue.addOutput ("USB Synth");
    catalogue.addOutput ("IAC Driver Bus 1");

    instrument.selectOutputAtStartup (catalogue);

    const std::vector<std::string> expected {
        "Available MIDI Output Devices:",
        "0: USB Synth",
        "1: IAC Driver Bus 1",
        "",
        "=== MIDI AUTO-CONNECTION DIAGNOSTICS ===",
        "Searching for IAC Driver specifically...",
        "Device 0: \"USB Synth\" ID: out-0-USB Synth",
        "Device 1: \"IAC Driver Bus 1\" ID: out-1-IAC Driver Bus 1",
        "FOUND IAC DRIVER: IAC Driver Bus 1",
        "Attempting direct connection to IAC Driver...",
        "SUCCESS! Connected to IAC Driver",
        "Auto-selection result: CONNECTED",
        "=== END DIAGNOSTICS ===",
        "",
    };
    EXPECT_EQ (log.lines, expected) << log.dump();

    EXPECT_EQ (instrument.openOutputIdentifier(), "out-1-IAC Driver Bus 1");
    EXPECT_TRUE (instrument.secondOutputSlotIsEmpty());
    EXPECT_EQ (catalogue.events, std::vector<std::string> { "open out out-1-IAC Driver Bus 1" }); // no fallback open
}

TEST_F (Devices, OutputSearchOutcomes)
{
    struct Device { std::string name; OpenResult result; };
    struct Case
    {
        const char* what;
        std::vector<Device> outputs;
        std::string openedId;             ///< empty: no output afterwards
        std::vector<std::string> lines;   ///< in this order, from the first IAC line on
    };

    const Case cases[] = {
        { "iac in lower case is no IAC driver",
          { { "my iac port", OpenResult::opens }, { "USB Synth", OpenResult::opens } },
          "out-0-my iac port",
          { "Device 0: \"my iac port\" ID: out-0-my iac port", "Device 1: \"USB Synth\" ID: out-1-USB Synth",
            "Auto-selection result: FAILED", "=== END DIAGNOSTICS ===", "",
            "MIDI Output Device Opened: my iac port" } },

        { "IAC that returns nothing falls back to the first device",
          { { "USB Synth", OpenResult::opens }, { "IAC Driver Bus 1", OpenResult::returnsNothing } },
          "out-0-USB Synth",
          { "FOUND IAC DRIVER: IAC Driver Bus 1", "Attempting direct connection to IAC Driver...",
            "FAILED: openDevice returned null", "Auto-selection result: FAILED",
            "MIDI Output Device Opened: USB Synth" } },

        { "IAC that throws falls back to the first device",
          { { "USB Synth", OpenResult::opens }, { "IAC Driver Bus 1", OpenResult::throws } },
          "out-0-USB Synth",
          { "Attempting direct connection to IAC Driver...", "EXCEPTION: cannot open IAC Driver Bus 1",
            "Auto-selection result: FAILED", "MIDI Output Device Opened: USB Synth" } },

        { "a failed IAC does not end the search",
          { { "IAC Driver Bus 1", OpenResult::returnsNothing }, { "IAC Driver Bus 2", OpenResult::opens } },
          "out-1-IAC Driver Bus 2",
          { "FAILED: openDevice returned null", "FOUND IAC DRIVER: IAC Driver Bus 2",
            "SUCCESS! Connected to IAC Driver", "Auto-selection result: CONNECTED", "=== END DIAGNOSTICS ===", "" } },

        { "fallback that throws leaves no output",
          { { "IAC Driver Bus 1", OpenResult::throws }, { "USB Synth", OpenResult::opens } },
          "",
          { "EXCEPTION: cannot open IAC Driver Bus 1", "Auto-selection result: FAILED",
            "ERROR: Exception opening MIDI output device.", "Use the I/O button to select a device." } },

        { "fallback that returns nothing leaves no output",
          { { "USB Synth", OpenResult::returnsNothing } },
          "",
          { "Auto-selection result: FAILED", "=== END DIAGNOSTICS ===", "",
            "WARNING: Failed to open MIDI output device.", "Use the I/O button to select a device." } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Stage stage;
        auto& r = stage.rig;
        auto& cat = stage.catalogue;

        for (const auto& d : c.outputs)
            cat.addOutput (d.name, d.result);

        r.instrument.selectOutputAtStartup (cat);

        EXPECT_TRUE (r.log.containsInOrder (c.lines)) << r.log.dump();
        EXPECT_EQ (r.log.lines.back(), c.lines.back()) << r.log.dump();
        EXPECT_EQ (r.instrument.openOutputIdentifier(), c.openedId);
        EXPECT_EQ (r.instrument.hasOpenOutput(), ! c.openedId.empty());
        EXPECT_TRUE (r.instrument.secondOutputSlotIsEmpty());
    }
}

/** The Linux sequencer's lists as start-up sees them: the kernel's pass-through port first, and
    the built-in synthesizer last when it is offered. And Windows' lists: WinMM's "Microsoft GS
    Wavetable Synth" first (it answers 100 to 150 ms late), loopback ports and the built-in
    synthesizer after it. */
TEST_F (Devices, StartupOutputPassesOverPassThroughPorts)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> outputs;
        std::string openedId;
        std::vector<std::string> choiceLines; ///< every line after the diagnostics block
    };

    const Case cases[] = {
        { "only the pass-through port and the built-in synth: the synth",
          { "Midi Through Port-0", "Built-in Synth" }, "out-1-Built-in Synth",
          { "Skipping pass-through MIDI device: Midi Through Port-0", "MIDI Output Device Opened: Built-in Synth" } },

        { "a real synthesizer listed after the pass-through port comes before the built-in one",
          { "Midi Through Port-0", "FLUID Synth (1234)", "Built-in Synth" }, "out-1-FLUID Synth (1234)",
          { "Skipping pass-through MIDI device: Midi Through Port-0", "MIDI Output Device Opened: FLUID Synth (1234)" } },

        { "the first listed output still wins when it makes sound",
          { "USB Synth", "Midi Through Port-0", "Built-in Synth" }, "out-0-USB Synth",
          { "MIDI Output Device Opened: USB Synth" } },

        { "nothing but the built-in synth",
          { "Built-in Synth" }, "out-0-Built-in Synth",
          { "MIDI Output Device Opened: Built-in Synth" } },

        { "only pass-through ports (no built-in synth): the first listed, as before",
          { "Midi Through Port-0", "MIDI THROUGH Port-1" }, "out-0-Midi Through Port-0",
          { "Skipping pass-through MIDI device: Midi Through Port-0", "Skipping pass-through MIDI device: MIDI THROUGH Port-1",
            "Notice: Using pass-through MIDI device as last resort: Midi Through Port-0",
            "MIDI Output Device Opened: Midi Through Port-0" } },

        { "Windows: the built-in synth comes before the system's slow one",
          { "Microsoft GS Wavetable Synth", "Built-in Synth" }, "out-1-Built-in Synth",
          { "Skipping slow system synthesizer: Microsoft GS Wavetable Synth", "MIDI Output Device Opened: Built-in Synth" } },

        { "Windows: a loopback port to a DAW comes before it too",
          { "Microsoft GS Wavetable Synth", "loopMIDI Port", "Built-in Synth" }, "out-1-loopMIDI Port",
          { "Skipping slow system synthesizer: Microsoft GS Wavetable Synth", "MIDI Output Device Opened: loopMIDI Port" } },

        { "Windows: alone, the system's slow synth is opened with a notice",
          { "Microsoft GS Wavetable Synth" }, "out-0-Microsoft GS Wavetable Synth",
          { "Skipping slow system synthesizer: Microsoft GS Wavetable Synth",
            "Notice: Using slow system synthesizer as last resort: Microsoft GS Wavetable Synth",
            "MIDI Output Device Opened: Microsoft GS Wavetable Synth" } },

        { "the system's slow synth still comes before a pass-through port",
          { "Midi Through Port-0", "Microsoft GS Wavetable Synth" }, "out-1-Microsoft GS Wavetable Synth",
          { "Skipping pass-through MIDI device: Midi Through Port-0",
            "Skipping slow system synthesizer: Microsoft GS Wavetable Synth",
            "Notice: Using slow system synthesizer as last resort: Microsoft GS Wavetable Synth",
            "MIDI Output Device Opened: Microsoft GS Wavetable Synth" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Stage stage;
        auto& r = stage.rig;

        for (const auto& name : c.outputs)
            stage.catalogue.addOutput (name);

        r.instrument.selectOutputAtStartup (stage.catalogue);

        const auto end = std::find (r.log.lines.begin(), r.log.lines.end(), "=== END DIAGNOSTICS ===");
        ASSERT_NE (end, r.log.lines.end()) << r.log.dump();
        const std::vector<std::string> choice (end + 2, r.log.lines.end());
        EXPECT_EQ (choice, c.choiceLines) << r.log.dump();
        EXPECT_EQ (r.instrument.openOutputIdentifier(), c.openedId);
        EXPECT_EQ (stage.catalogue.events, std::vector<std::string> { "open out " + c.openedId }); // nothing else tried
    }
}

TEST_F (Devices, IacOutputStillComesBeforeThePassThroughRule)
{
    catalogue.addOutput ("Midi Through Port-0");
    catalogue.addOutput ("IAC Driver Bus 1");
    catalogue.addOutput ("Built-in Synth");

    instrument.selectOutputAtStartup (catalogue);

    EXPECT_EQ (instrument.openOutputIdentifier(), "out-1-IAC Driver Bus 1");
    EXPECT_TRUE (log.linesStartingWith ("Skipping").empty()) << log.dump();
}

TEST_F (Devices, NoDevicesAtAllLeavesTheInstrumentRunningWithoutPorts)
{
    instrument.connectMidiDevicesAtStartup (catalogue);

    const std::vector<std::string> expected {
        "Available MIDI Output Devices:",
        "WARNING: No MIDI output devices found!",
        "Use the I/O button to select a device once connected.",
        "Available MIDI Input Devices:",
        "No MIDI input devices found",
    };
    EXPECT_EQ (log.lines, expected) << log.dump();
    EXPECT_FALSE (instrument.hasOpenOutput());
    EXPECT_FALSE (instrument.hasOpenInput());
    EXPECT_TRUE (catalogue.events.empty());
}

//==============================================================================
TEST_F (Devices, PedalIsPreferredOverInterfaceAndVirtualBus)
{
    catalogue.addInput ("IAC Driver Bus 1");
    catalogue.addInput ("USB MIDI Interface");
    catalogue.addInput ("Expression Pedal X");

    instrument.selectInputAtStartup (catalogue);

    const std::vector<std::string> expected {
        "Available MIDI Input Devices:",
        "0: IAC Driver Bus 1",
        "1: USB MIDI Interface",
        "2: Expression Pedal X",
        "Skipping virtual MIDI device: IAC Driver Bus 1",
        "Found likely expression pedal: Expression Pedal X",
        "MIDI Input initialized: Expression Pedal X",
    };
    EXPECT_EQ (log.lines, expected) << log.dump();
    EXPECT_EQ (instrument.openInputIdentifier(), "in-2-Expression Pedal X");

    const std::vector<std::string> events { "open in in-2-Expression Pedal X", "start Expression Pedal X" };
    EXPECT_EQ (catalogue.events, events);
}

TEST_F (Devices, InputChoiceFallsBackThroughItsPasses)
{
    struct Case
    {
        std::vector<std::string> inputs;
        std::string chosenId;
        std::vector<std::string> choiceLines; ///< every line between the list and the open
    };

    const Case cases[] = {
        { { "USB MIDI Interface" }, "in-0-USB MIDI Interface",
          { "Using non-virtual MIDI device: USB MIDI Interface" } },
        { { "IAC Driver Bus 1" }, "in-0-IAC Driver Bus 1",
          { "Skipping virtual MIDI device: IAC Driver Bus 1",
            "Notice: Using virtual MIDI device as last resort: IAC Driver Bus 1" } },
        // "maniac" hides "iac" and "omnibus" hides "bus": both count as virtual, pedal words or not.
        { { "Pedal Maniac", "Omnibus Foot", "Keyboard" }, "in-2-Keyboard",
          { "Skipping virtual MIDI device: Pedal Maniac", "Skipping virtual MIDI device: Omnibus Foot",
            "Using non-virtual MIDI device: Keyboard" } },
        { { "Virtual Port", "FOOT SWITCH" }, "in-1-FOOT SWITCH",
          { "Skipping virtual MIDI device: Virtual Port", "Found likely expression pedal: FOOT SWITCH" } },
        { { "Keyboard", "Nano Controller" }, "in-1-Nano Controller",
          { "Found likely expression pedal: Nano Controller" } },
        // The ALSA sequencer lists its system ports and the kernel's pass-through port first:
        // none of them is a pedal, in any pass.
        { { "Timer", "Announce", "Midi Through Port-0", "USB MIDI Interface" }, "in-3-USB MIDI Interface",
          { "Skipping system MIDI port: Timer", "Skipping system MIDI port: Announce",
            "Skipping pass-through MIDI device: Midi Through Port-0",
            "Using non-virtual MIDI device: USB MIDI Interface" } },
        { { "Timer", "Midi Through Port-0", "Virtual Keyboard" }, "in-2-Virtual Keyboard",
          { "Skipping system MIDI port: Timer", "Skipping pass-through MIDI device: Midi Through Port-0",
            "Skipping virtual MIDI device: Virtual Keyboard",
            "Notice: Using virtual MIDI device as last resort: Virtual Keyboard" } },
        // Only the exact system names count: a device merely named like them is a device.
        { { "Timer Pedal" }, "in-0-Timer Pedal",
          { "Found likely expression pedal: Timer Pedal" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputs.front());
        Stage stage;
        auto& r = stage.rig;
        auto& cat = stage.catalogue;

        for (const auto& name : c.inputs)
            cat.addInput (name);

        r.instrument.selectInputAtStartup (cat);

        // The list, then the choice, then the one "initialized" line.
        ASSERT_GE (r.log.lines.size(), 2 + c.inputs.size()) << r.log.dump();
        const std::vector<std::string> choice (r.log.lines.begin() + 1 + (long) c.inputs.size(), r.log.lines.end() - 1);
        EXPECT_EQ (choice, c.choiceLines) << r.log.dump();
        EXPECT_EQ (r.instrument.openInputIdentifier(), c.chosenId);
        EXPECT_TRUE (r.log.lines.back().rfind ("MIDI Input initialized: ", 0) == 0) << r.log.dump();
    }
}

TEST_F (Devices, OnlySystemAndPassThroughInputsOpenNoPedal)
{
    catalogue.addInput ("Timer");
    catalogue.addInput ("Announce");
    catalogue.addInput ("Midi Through Port-0");

    instrument.selectInputAtStartup (catalogue);

    const std::vector<std::string> expected {
        "Available MIDI Input Devices:",
        "0: Timer",
        "1: Announce",
        "2: Midi Through Port-0",
        "Skipping system MIDI port: Timer",
        "Skipping system MIDI port: Announce",
        "Skipping pass-through MIDI device: Midi Through Port-0",
        "No usable MIDI input device found",
    };
    EXPECT_EQ (log.lines, expected) << log.dump();
    EXPECT_FALSE (instrument.hasOpenInput());
    EXPECT_TRUE (catalogue.events.empty());
}

TEST_F (Devices, ChosenInputThatFailsToOpenIsLoggedAndNoOtherIsTried)
{
    for (auto result : { OpenResult::returnsNothing, OpenResult::throws })
    {
        Stage stage;
        auto& r = stage.rig;
        auto& cat = stage.catalogue;
        cat.addInput ("Expression Pedal", result);
        cat.addInput ("USB MIDI Interface");

        r.instrument.selectInputAtStartup (cat);

        EXPECT_EQ (r.log.lines.back(), "ERROR: Could not open MIDI input device") << r.log.dump();
        EXPECT_EQ (r.log.contains ("EXCEPTION: cannot open Expression Pedal"), result == OpenResult::throws);
        EXPECT_FALSE (r.instrument.hasOpenInput());
        EXPECT_EQ (cat.events, std::vector<std::string> { "open in in-0-Expression Pedal" });
    }
}

//==============================================================================
TEST_F (Devices, ReplacingTheOutputClosesTheOldOneFirst)
{
    catalogue.addOutput ("USB Synth");
    catalogue.addOutput ("Broken", OpenResult::returnsNothing);
    catalogue.addOutput ("Throwing", OpenResult::throws);

    instrument.replaceOutput (catalogue, "out-0-USB Synth");
    EXPECT_EQ (instrument.openOutputIdentifier(), "out-0-USB Synth");

    instrument.replaceOutput (catalogue, "out-1-Broken");
    EXPECT_FALSE (instrument.hasOpenOutput());

    instrument.replaceOutput (catalogue, "out-0-USB Synth");
    EXPECT_THROW (instrument.replaceOutput (catalogue, "out-2-Throwing"), std::runtime_error);
    EXPECT_FALSE (instrument.hasOpenOutput()) << "the old output is closed before the open that failed";
    EXPECT_TRUE (log.lines.empty()) << "logging belongs to the dialog";
}

TEST_F (Devices, ReplacingTheInputStopsAndClosesTheOldOneThenStartsTheNewOne)
{
    catalogue.addInput ("Pedal A");
    catalogue.addInput ("Pedal B");
    catalogue.addInput ("Throwing", OpenResult::throws);

    instrument.replaceInput (catalogue, "in-0-Pedal A");
    instrument.replaceInput (catalogue, "in-1-Pedal B");

    const std::vector<std::string> events {
        "open in in-0-Pedal A", "start Pedal A",
        "stop Pedal A", "close Pedal A",
        "open in in-1-Pedal B", "start Pedal B",
    };
    EXPECT_EQ (catalogue.events, events);
    EXPECT_EQ (instrument.openInputIdentifier(), "in-1-Pedal B");

    EXPECT_THROW (instrument.replaceInput (catalogue, "in-2-Throwing"), std::runtime_error);
    EXPECT_FALSE (instrument.hasOpenInput());
}

TEST_F (Devices, IacConnectionGoesThroughTheSecondSlotAndLeavesItEmpty)
{
    catalogue.addOutput ("IAC Driver Bus 1");
    catalogue.addOutput ("IAC Null", OpenResult::returnsNothing);
    catalogue.addOutput ("IAC Throws", OpenResult::throws);

    EXPECT_FALSE (instrument.connectIacOutput (catalogue, "out-1-IAC Null"));
    EXPECT_TRUE (instrument.secondOutputSlotIsEmpty());

    EXPECT_THROW (instrument.connectIacOutput (catalogue, "out-2-IAC Throws"), std::runtime_error);
    EXPECT_TRUE (instrument.secondOutputSlotIsEmpty());
    EXPECT_FALSE (instrument.hasOpenOutput());

    EXPECT_TRUE (instrument.connectIacOutput (catalogue, "out-0-IAC Driver Bus 1"));
    EXPECT_TRUE (instrument.secondOutputSlotIsEmpty());
    EXPECT_EQ (instrument.openOutputIdentifier(), "out-0-IAC Driver Bus 1");
}

TEST_F (Devices, OpenOutputReceivesWhatTheInstrumentSends)
{
    catalogue.addOutput ("IAC Driver Bus 1");
    instrument.selectOutputAtStartup (catalogue);

    instrument.sendMidiMessage (MidiMessage::controller (1, 11, 5));
    ASSERT_EQ (rig.wire.messages.size(), 1u);
    EXPECT_EQ (toHex (rig.wire.messages[0].message), "b0 0b 05");
}

} // namespace
} // namespace quill::test
