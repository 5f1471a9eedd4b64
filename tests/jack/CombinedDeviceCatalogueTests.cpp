#include "TestSupport.h"
#include "core/midi/CombinedDeviceCatalogue.h"

#include <gtest/gtest.h>

namespace quill::test
{
namespace
{

/** The operating system's devices first, JACK's second, as the program combines them. */
struct CombinedFixture : ::testing::Test
{
    VirtualClock clock;
    Wire wire;
    FakeCatalogue system { clock, wire };
    FakeCatalogue jack { clock, wire };
    CombinedDeviceCatalogue combined { system, jack };

    void SetUp() override
    {
        system.addOutput ("IAC Driver Bus 1");
        system.addOutput ("USB Synth");
        system.addInput ("Expression Pedal X");
        jack.addOutput ("JACK: fluidsynth:midi_00");
        jack.addInput ("JACK: a2j:pedal [20] (capture): pedal");
    }
};

std::vector<std::string> names (const std::vector<MidiDeviceInfo>& devices)
{
    std::vector<std::string> result;
    for (const auto& d : devices)
        result.push_back (d.name);
    return result;
}

TEST_F (CombinedFixture, ListsTheFirstCataloguesDevicesThenTheSeconds)
{
    EXPECT_EQ (names (combined.listOutputs()),
               (std::vector<std::string> { "IAC Driver Bus 1", "USB Synth", "JACK: fluidsynth:midi_00" }));
    EXPECT_EQ (names (combined.listInputs()),
               (std::vector<std::string> { "Expression Pedal X", "JACK: a2j:pedal [20] (capture): pedal" }));

    // Lists are read afresh: a device that appears later is listed on the next call.
    jack.addOutput ("JACK: qsynth:midi");
    EXPECT_EQ (combined.listOutputs().back().name, "JACK: qsynth:midi");
}

TEST_F (CombinedFixture, OpensEachDeviceThroughTheCatalogueThatListsIt)
{
    struct Case { std::string identifier; bool output; FakeCatalogue* owner; std::string name; };
    const std::vector<Case> cases {
        { system.outputs[1].identifier, true, &system, "USB Synth" },
        { jack.outputs[0].identifier, true, &jack, "JACK: fluidsynth:midi_00" },
        { system.inputs[0].identifier, false, &system, "Expression Pedal X" },
        { jack.inputs[0].identifier, false, &jack, "JACK: a2j:pedal [20] (capture): pedal" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        system.events.clear();
        jack.events.clear();
        auto* other = c.owner == &system ? &jack : &system;

        std::string openedName;
        if (c.output)
        {
            auto port = combined.openOutput (c.identifier);
            ASSERT_NE (port, nullptr);
            openedName = port->getName();
        }
        else
        {
            auto port = combined.openInput (c.identifier);
            ASSERT_NE (port, nullptr);
            openedName = port->getName();
        }

        EXPECT_EQ (openedName, c.name);
        ASSERT_FALSE (c.owner->events.empty());
        EXPECT_EQ (c.owner->events.front(), (c.output ? "open out " : "open in ") + c.identifier);
        EXPECT_TRUE (other->events.empty()) << "the other catalogue must not be asked to open it";
    }
}

TEST_F (CombinedFixture, PassesOnWhatTheOwningCatalogueDoes)
{
    jack.addOutput ("JACK: gone:input", FakeCatalogue::OpenResult::returnsNothing);
    jack.addOutput ("JACK: broken:input", FakeCatalogue::OpenResult::throws);

    EXPECT_EQ (combined.openOutput (jack.outputs[1].identifier), nullptr);
    EXPECT_THROW (combined.openOutput (jack.outputs[2].identifier), std::exception);
}

TEST_F (CombinedFixture, AnIdentifierNoCatalogueListsOpensNothing)
{
    EXPECT_EQ (combined.openOutput ("no-such-device"), nullptr);
    EXPECT_EQ (combined.openInput ("no-such-device"), nullptr);
    EXPECT_TRUE (system.events.empty());
    EXPECT_TRUE (jack.events.empty());
}

TEST_F (CombinedFixture, ADeviceThatLeftTheListsIsAskedOfTheCatalogueThatListedItLast)
{
    const auto identifier = jack.outputs[0].identifier;
    combined.listOutputs();
    jack.outputs.clear();

    EXPECT_EQ (combined.openOutput (identifier), nullptr); // the fake finds it gone
    EXPECT_EQ (jack.events, (std::vector<std::string> { "open out " + identifier }));
    EXPECT_TRUE (system.events.empty());
}

TEST_F (CombinedFixture, WhenBothListTheSameIdentifierTheFirstOpensIt)
{
    // FakeCatalogue identifiers are position and name: both lists now hold "out-2-Twin".
    system.addOutput ("Twin");
    jack.addOutput ("X");
    jack.addOutput ("Twin");
    ASSERT_EQ (system.outputs[2].identifier, jack.outputs[2].identifier);

    auto port = combined.openOutput (system.outputs[2].identifier);
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (system.events.size(), 1u);
    EXPECT_TRUE (jack.events.empty());
}

} // namespace
} // namespace quill::test
