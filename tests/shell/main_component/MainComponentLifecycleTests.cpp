// MainComponent with JUCE's real message loop: the state it starts in, the panel through which the
// instrument drives its controls and timer, the expression pedal's hand-off from the MIDI thread,
// and what its destructor guarantees.

#include "shell/main_component/MainComponent.h"
#include "shell/input/BreathInput.h"

#include "ShellTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
    using quill::test::RecordingPort;
    using quill::test::Wire;

    using quill::shelltest::pumpMessages;

    template <typename ComponentType>
    ComponentType* childWithText (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return dynamic_cast<ComponentType*> (child);

            if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getText() == text)
                return dynamic_cast<ComponentType*> (child);
        }

        return nullptr;
    }

    juce::MidiMessage controller (int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }

    struct Switches
    {
        bool midi, hold, alto, tenor, bass;
        bool operator== (const Switches&) const = default;
    };

    Switches switchesOf (const quill::Instrument& in)
    {
        return { in.settings.midiActive, in.sounding.noteHold.isOn(), in.settings.transposition.isEbAlto(), in.settings.transposition.isBbTenor(), in.settings.bassRowMode };
    }

    /** An input whose stop() waits for its delivering thread to finish, as a real device does;
        until then the thread keeps calling the component's MIDI callback. */
    class ThreadedInput final : public quill::MidiInputPort
    {
    public:
        explicit ThreadedInput (MainComponent& component)
        {
            worker = std::thread ([this, &component]
            {
                for (int value = 0; ! stopRequested; value = (value + 1) % 128)
                {
                    component.handleIncomingMidiMessage (nullptr, controller (3, 11, value));
                    ++delivered;
                }
            });
        }

        ~ThreadedInput() override { stop(); }

        void start() override {}

        void stop() override
        {
            stopRequested = true;

            if (worker.joinable())
                worker.join();
        }

        std::string getName() const override { return "Threaded Pedal"; }
        std::string getIdentifier() const override { return "threaded-1"; }

        std::atomic<bool> stopRequested { false };
        std::atomic<int> delivered { 0 };

    private:
        std::thread worker;
    };

    class MainComponentLifecycle : public testing::Test
    {
    protected:
        void SetUp() override
        {
            component = std::make_unique<MainComponent>();
        }

        quill::Instrument& instrument() { return component->getInstrument(); }
        quill::Panel& panel() { return instrument().panel; }

        std::unique_ptr<MainComponent> component;
        Wire wire; // outlives the component, so destruction can be inspected
    };
}

TEST_F (MainComponentLifecycle, StartsIdle)
{
    EXPECT_EQ (component->getWidth(), 600);
    EXPECT_EQ (component->getHeight(), 400);
    EXPECT_TRUE (component->isVisible());
    EXPECT_TRUE (component->getWantsKeyboardFocus());
    EXPECT_FALSE (component->isTimerRunning()) << "the first key press starts the scheduler, not the constructor";

    EXPECT_TRUE (instrument().settings.midiActive);
    EXPECT_EQ (instrument().settings.velocity, 70);
    EXPECT_EQ (instrument().settings.expressionValue, 0);
    EXPECT_EQ (instrument().settings.latencyMs, 30);
    EXPECT_EQ (instrument().sounding.currentNote(), -1);
    EXPECT_NE (childWithText<juce::ComboBox> (*component, "C (Concert)"), nullptr);
    EXPECT_NE (childWithText<juce::ComboBox> (*component, "30ms"), nullptr);

    auto* midiSwitch = childWithText<juce::ToggleButton> (*component, "on");
    ASSERT_NE (midiSwitch, nullptr);
    EXPECT_TRUE (midiSwitch->getToggleState());
}

TEST_F (MainComponentLifecycle, PanelSwitchesEachControlWithoutRunningItsCallback)
{
    const struct { quill::Toggle toggle; const char* text; } cases[] = {
        { quill::Toggle::midi,  "on" },
        { quill::Toggle::hold,  "hold" },
        { quill::Toggle::alto,  "Eb ALTO" },
        { quill::Toggle::tenor, "Bb TENOR" },
        { quill::Toggle::bass,  "bass" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto* button = childWithText<juce::ToggleButton> (*component, c.text);
        ASSERT_NE (button, nullptr);

        const auto before = switchesOf (instrument());
        const auto wasOn = button->getToggleState();

        panel().setToggleState (c.toggle, ! wasOn);
        pumpMessages (20);
        EXPECT_EQ (button->getToggleState(), ! wasOn);
        EXPECT_TRUE (switchesOf (instrument()) == before) << "the control's callback ran";

        panel().setToggleText (c.toggle, std::string (c.text) + " ON");
        EXPECT_EQ (button->getButtonText(), juce::String (c.text) + " ON");
    }
}

TEST_F (MainComponentLifecycle, PanelSelectsTheKeyWithoutRunningTheKeyCallback)
{
    panel().showTransposition (quill::Transposition::ebAlto());
    pumpMessages (20);

    EXPECT_NE (childWithText<juce::ComboBox> (*component, "Eb (Alto Sax)"), nullptr);
    EXPECT_EQ (instrument().settings.transposition, quill::Transposition::concert());
}

TEST_F (MainComponentLifecycle, KeyListItemsAreTheTwelveTranspositionsInOrder)
{
    auto* keyList = childWithText<juce::ComboBox> (*component, "C (Concert)");
    ASSERT_NE (keyList, nullptr);
    ASSERT_EQ (keyList->getNumItems(), 12);

    const struct { int semitones; const char* text; } cases[] = {
        { 3, "Eb (Alto Sax)" }, { 10, "Bb (Tenor Sax)" }, { 1, "C# / Db" }, { 11, "B" }, { 0, "C (Concert)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);

        // What the instrument tells the panel to show...
        panel().showTransposition (quill::Transposition (c.semitones));
        EXPECT_EQ (keyList->getText(), c.text);

        // ...and what choosing that item tells the instrument.
        instrument().settings.transposition = quill::Transposition (c.semitones == 0 ? 5 : 0);
        keyList->setSelectedItemIndex (c.semitones == 0 ? 5 : 0, juce::dontSendNotification);
        keyList->setSelectedItemIndex (c.semitones, juce::sendNotificationSync);
        EXPECT_EQ (instrument().settings.transposition, quill::Transposition (c.semitones));
    }

    // Nothing selected counts as concert pitch.
    instrument().settings.transposition = quill::Transposition::bbTenor();
    keyList->setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (instrument().settings.transposition, quill::Transposition::concert());
}

TEST_F (MainComponentLifecycle, SchedulerTimerIsTheComponentsTimer)
{
    instrument().restartScheduler (30);
    EXPECT_TRUE (component->isTimerRunning());
    EXPECT_EQ (component->getTimerInterval(), 30);

    panel().stopTimer();
    EXPECT_FALSE (component->isTimerRunning());
}

TEST_F (MainComponentLifecycle, VelocityStartValueReachesTheInstrumentOnceTheLoopRuns)
{
    instrument().settings.velocity = 0; // so the slider's own start report is what sets it
    pumpMessages (50);
    EXPECT_EQ (instrument().settings.velocity, 70);
}

TEST_F (MainComponentLifecycle, ExpressionSliderMovedByTheInstrumentReportsAsynchronously)
{
    panel().setExpressionSliderValueNotifying (90);
    EXPECT_EQ (instrument().settings.expressionValue, 0);

    pumpMessages (50);
    EXPECT_EQ (instrument().settings.expressionValue, 90);
}

TEST_F (MainComponentLifecycle, PedalControllerElevenReachesTheExpressionOnTheMessageThread)
{
    component->handleIncomingMidiMessage (nullptr, controller (5, 7, 99));
    component->handleIncomingMidiMessage (nullptr, juce::MidiMessage::pitchWheel (5, 9000));
    component->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100));
    pumpMessages (50);
    EXPECT_EQ (instrument().settings.expressionValue, 0) << "only controller 11 moves the expression";

    component->handleIncomingMidiMessage (nullptr, controller (5, 11, 100));
    EXPECT_EQ (instrument().settings.expressionValue, 0) << "the MIDI callback must not touch the instrument itself";

    pumpMessages (50);
    EXPECT_EQ (instrument().settings.expressionValue, 100);
}

TEST (MainComponentBreath, TheBreathControllerReachesTheInstrumentOnlyWhenItIsTheSource)
{
    struct Case { quill::BreathSource source; int expectedLevel; bool meterShown; };
    const Case cases[] = {
        { quill::BreathSource::off, 0, false },
        { quill::BreathSource::midi, 60, true },
        { quill::BreathSource::mic, 0, true },   // the microphone is the source: controller 2 is not heard
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (quill::breathSourceName (c.source));
        RunOptions options;
        options.breathSource = c.source;
        auto component = std::make_unique<MainComponent> (options);
        auto& in = component->getInstrument();
        EXPECT_EQ (in.settings.breathSource, c.source);

        // Any channel; the MIDI callback itself leaves the instrument alone.
        component->handleIncomingMidiMessage (nullptr, controller (4, 2, 60));
        EXPECT_EQ (in.breath.level(), 0);
        pumpMessages (50);
        EXPECT_EQ (in.breath.level(), c.expectedLevel);

        // The pedal keeps its controller.
        component->handleIncomingMidiMessage (nullptr, controller (4, 11, 33));
        pumpMessages (50);
        EXPECT_EQ (in.settings.expressionValue, 33);

        EXPECT_EQ (! component->getBreathMeterBounds().isEmpty(), c.meterShown);
    }
}

TEST (MainComponentBreath, TheMeterComesAndGoesWithBreathPlayChosenWhileRunning)
{
    MainComponent component;
    EXPECT_TRUE (component.getBreathMeterBounds().isEmpty());

    // As the I/O dialog's Save does.
    component.getBreathInput().setSource (quill::BreathSource::midi);
    const auto shown = component.getBreathMeterBounds();
    EXPECT_FALSE (shown.isEmpty());
    EXPECT_TRUE (component.getLocalBounds().contains (shown));

    component.getBreathInput().setSource (quill::BreathSource::off);
    EXPECT_TRUE (component.getBreathMeterBounds().isEmpty());
}

TEST (MainComponentBreath, AFloodOfBreathValuesFromAnotherThreadEndsOnTheNewest)
{
    RunOptions options;
    options.breathSource = quill::BreathSource::midi;
    auto component = std::make_unique<MainComponent> (options);

    std::thread controllerThread ([&]
    {
        for (int i = 0; i < 20000; ++i)
            component->handleIncomingMidiMessage (nullptr, controller (1, 2, i % 100));

        component->handleIncomingMidiMessage (nullptr, controller (1, 2, 117));
    });
    controllerThread.join();

    pumpMessages (200, [&] { return component->getInstrument().breath.level() == 117; });
    EXPECT_EQ (component->getInstrument().breath.level(), 117);

    // Gone before its values are read: nothing happens.
    component->handleIncomingMidiMessage (nullptr, controller (1, 2, 5));
    component.reset();
    pumpMessages (50);
}

TEST_F (MainComponentLifecycle, PedalValueDeliveredAfterDestructionDoesNothing)
{
    component->handleIncomingMidiMessage (nullptr, controller (1, 11, 64));
    component.reset();
    pumpMessages (50); // the closure runs now, with the component gone
    SUCCEED();
}

TEST_F (MainComponentLifecycle, MidiThreadDeliveringDuringDestructionIsHarmless)
{
    auto input = std::make_unique<ThreadedInput> (*component);
    auto& threaded = *input;
    quill::own::devices (instrument()).useInput (std::move (input));

    while (threaded.delivered < 1000)
        std::this_thread::yield();

    // The destructor stops the input (which waits for the delivering thread) before any member
    // goes; closures still queued then find the component gone.
    component.reset();
    pumpMessages (100);
    SUCCEED();
}

TEST_F (MainComponentLifecycle, DestructionTurnsOffTheSoundingNoteBeforeClosingTheOutput)
{
    quill::own::devices (instrument()).useOutput (std::make_unique<RecordingPort> (instrument().clock, wire));
    ASSERT_TRUE (instrument().sendNoteOn (68, 70));
    quill::own::sounding (instrument()).makeCurrent (68, "");
    wire.clear();

    component.reset();

    const auto sent = wire.plain();
    ASSERT_GE (sent.size(), 4u) << wire.dump();
    EXPECT_EQ (sent.front(), quill::test::NoteMessages::noteOff (1, 68, 0)) << wire.dump();
    EXPECT_EQ (sent[sent.size() - 3], quill::MidiMessage::controller (1, 123, 0)) << wire.dump();
    EXPECT_EQ (sent[sent.size() - 2], quill::MidiMessage::controller (1, 120, 0)) << wire.dump();
    EXPECT_EQ (sent[sent.size() - 1], quill::MidiMessage::controller (1, 123, 0)) << wire.dump();
}

TEST_F (MainComponentLifecycle, PendingNoteIsNeverSentOnceDestructionStarts)
{
    quill::own::devices (instrument()).useOutput (std::make_unique<RecordingPort> (instrument().clock, wire));
    instrument().queueNoteOn (70, 5);
    instrument().restartScheduler (2);

    component.reset();
    pumpMessages (50);

    for (const auto& message : wire.plain())
        EXPECT_FALSE (message.isNoteOn()) << wire.dump();
}
