#include "TestSupport.h"
#include "core/midi/MirroringDeviceCatalogue.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quill::test
{
namespace
{

/** The program's own port as the mirror of whatever output the instrument opens. */
struct Mirroring : ::testing::Test
{
    VirtualClock clock;
    Wire chosenWire, ownPortWire;
    FakeCatalogue devices { clock, chosenWire };
    RecordingPort ownPort { clock, ownPortWire, "quillhorn1", "129-0" };
    MirroringDeviceCatalogue catalogue { devices, &ownPort };

    void SetUp() override
    {
        devices.addOutput ("USB Synth");
        devices.addOutput ("Broken Synth", FakeCatalogue::OpenResult::returnsNothing);
        devices.addInput ("Expression Pedal X");
    }
};

TEST_F (Mirroring, ListsAndInputsAreTheInnerCataloguesOwn)
{
    ASSERT_EQ (catalogue.listOutputs().size(), 2u);
    EXPECT_EQ (catalogue.listOutputs()[0].identifier, "out-0-USB Synth");
    ASSERT_EQ (catalogue.listInputs().size(), 1u);
    EXPECT_NE (catalogue.openInput ("in-0-Expression Pedal X"), nullptr);
    EXPECT_EQ (catalogue.openOutput ("out-1-Broken Synth"), nullptr);
}

TEST_F (Mirroring, EveryMessageToTheChosenOutputAlsoReachesTheOwnPort)
{
    auto port = catalogue.openOutput ("out-0-USB Synth");
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (port->getName(), "USB Synth");
    EXPECT_EQ (port->getIdentifier(), "out-0-USB Synth");

    const std::vector<MidiMessage> sent { test::NoteMessages::noteOn (1, 68, 70), MidiMessage::controller (1, 11, 99),
                                          test::NoteMessages::noteOff (1, 68, 64), MidiMessage::controller (16, 120, 0) };
    for (const auto& m : sent)
        port->sendMessageNow (m);

    EXPECT_EQ (chosenWire.plain(), sent);
    EXPECT_EQ (ownPortWire.plain(), sent);
}

TEST_F (Mirroring, AFailingOwnPortNeverCostsTheChosenOutputAMessage)
{
    auto port = catalogue.openOutput ("out-0-USB Synth");
    ASSERT_NE (port, nullptr);
    ownPort.throwOnSend = { 0 };

    port->sendMessageNow (test::NoteMessages::noteOn (1, 68, 70));
    EXPECT_EQ (chosenWire.plain(), std::vector<MidiMessage> { test::NoteMessages::noteOn (1, 68, 70) });
    EXPECT_TRUE (ownPortWire.plain().empty());
}

/** One output whose first send throws, as a device that went away would. */
struct RefusingCatalogue final : DeviceCatalogue
{
    RefusingCatalogue (const Clock& c, Wire& w) : clock (c), wire (w) {}
    std::vector<MidiDeviceInfo> listOutputs() override { return { { "Gone Synth", "gone" } }; }
    std::vector<MidiDeviceInfo> listInputs() override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const std::string&) override
    {
        auto port = std::make_unique<RecordingPort> (clock, wire, "Gone Synth", "gone");
        port->throwOnSend = { 0 };
        return port;
    }
    std::unique_ptr<MidiInputPort> openInput (const std::string&) override { return nullptr; }

    const Clock& clock;
    Wire& wire;
};

TEST_F (Mirroring, AFailingChosenOutputStillReportsItsFailureAfterTheOwnPortGotTheMessage)
{
    RefusingCatalogue refusing { clock, chosenWire };
    MirroringDeviceCatalogue mirrored { refusing, &ownPort };
    auto port = mirrored.openOutput ("gone");
    ASSERT_NE (port, nullptr);

    EXPECT_THROW (port->sendMessageNow (test::NoteMessages::noteOn (1, 68, 70)), std::runtime_error);
    EXPECT_EQ (ownPortWire.plain(), std::vector<MidiMessage> { test::NoteMessages::noteOn (1, 68, 70) });
}

TEST (MirroringWithoutPort, OutputsAreTheInnerCataloguesOwn)
{
    VirtualClock clock;
    Wire wire;
    FakeCatalogue devices { clock, wire };
    devices.addOutput ("USB Synth");
    MirroringDeviceCatalogue catalogue { devices, nullptr };

    auto port = catalogue.openOutput ("out-0-USB Synth");
    ASSERT_NE (port, nullptr);
    EXPECT_NE (dynamic_cast<RecordingPort*> (port.get()), nullptr);
}

} // namespace
} // namespace quill::test

namespace quill::test
{
namespace
{

TEST (MirroringSeveralPorts, EachMirrorGetsEveryMessageExceptTheOneTheChosenOutputSendsThrough)
{
    VirtualClock clock;
    Wire chosenWire, alsaWire, jackWire;
    FakeCatalogue devices { clock, chosenWire };
    devices.outputs.push_back ({ "JACK: fluidsynth-midi:midi_00", "jack:fluidsynth-midi:midi_00" });
    devices.outputs.push_back ({ "Built-in Synth", "builtin:synth" });
    RecordingPort alsaOwnPort { clock, alsaWire, "quillhorn1", "129-0" };
    RecordingPort jackOwnPort { clock, jackWire, "quillhorn1:midi_out", "jack:" };
    MirroringDeviceCatalogue catalogue { devices, { &alsaOwnPort, nullptr, &jackOwnPort } };

    const auto note = test::NoteMessages::noteOn (1, 68, 70);

    struct Case { const char* identifier; std::size_t alsa, jack; };
    const Case cases[] = {
        { "builtin:synth", 1, 1 },                 // both own ports carry it
        { "jack:fluidsynth-midi:midi_00", 1, 0 },  // it goes out through the JACK port already
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        alsaWire.clear();
        jackWire.clear();
        auto port = catalogue.openOutput (c.identifier);
        ASSERT_NE (port, nullptr);
        port->sendMessageNow (note);

        EXPECT_EQ (alsaWire.messages.size(), c.alsa);
        EXPECT_EQ (jackWire.messages.size(), c.jack);
    }
}

/** Opens ports whose device has already gone. */
struct GoneCatalogue final : DeviceCatalogue
{
    GoneCatalogue (const Clock& c, Wire& w) : clock (c), wire (w) {}
    std::vector<MidiDeviceInfo> listOutputs() override { return { { "Gone Synth", "gone" } }; }
    std::vector<MidiDeviceInfo> listInputs() override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const std::string&) override
    {
        auto port = std::make_unique<RecordingPort> (clock, wire, "Gone Synth", "gone");
        port->gone = true;
        return port;
    }
    std::unique_ptr<MidiInputPort> openInput (const std::string&) override { return nullptr; }

    const Clock& clock;
    Wire& wire;
};

TEST (MirroringSeveralPorts, TheMirroredPortTellsWhenItsDeviceHasGone)
{
    VirtualClock clock;
    Wire chosenWire, ownWire;
    GoneCatalogue devices { clock, chosenWire };
    RecordingPort ownPort { clock, ownWire, "quillhorn1", "129-0" };
    MirroringDeviceCatalogue catalogue { devices, &ownPort };

    auto port = catalogue.openOutput ("gone");
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (dynamic_cast<RecordingPort*> (port.get()), nullptr); // the mirrored wrapper
    EXPECT_FALSE (port->stillThere());
}

} // namespace
} // namespace quill::test
