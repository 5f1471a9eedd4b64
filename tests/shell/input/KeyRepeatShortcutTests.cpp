// A held key's repeats reach the window as JUCE delivered the key's first press, without JUCE's
// key translation; everything else still goes JUCE's way.

#include "shell/input/KeyRepeatShortcut.h"
#include "shell/input/XEventQueueWatch.h"

#include "core/platform/LogSink.h"

#include "ShellTestSupport.h"
#include "XStranding.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
    /** A window that writes down its key-state changes and presses in order, and remembers its
        presses for their repeats as the main component does. */
    struct KeyRecorder : juce::Component
    {
        explicit KeyRecorder (bool remember) : remembers (remember)
        {
            setSize (120, 80);
            addToDesktop (0);
            setVisible (true);
        }

        bool keyStateChanged (bool isKeyDown) override
        {
            calls.push_back (isKeyDown ? "down" : "up");
            return true;
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            if (remembers)
                KeyRepeatShortcut::pressDelivered (key);

            calls.push_back ("press " + key.getTextDescription().toStdString()
                             + " text " + std::to_string ((int) key.getTextCharacter()));
            keycodes.push_back (KeyRepeatShortcut::keycodeBeingDelivered());
            ++presses;
            return true;
        }

        void* window() { return getPeer()->getNativeHandle(); }

        const bool remembers;
        std::vector<std::string> calls;
        std::vector<std::optional<unsigned int>> keycodes; ///< the X key code each press came with
        int presses = 0;
    };

    struct KeyEvent
    {
        bool press;
        bool shift;
        unsigned long time;
    };

    /** Sends the events, all before any is handled, and lets the window handle them. */
    void sendAndHandle (KeyRecorder& window, const std::vector<KeyEvent>& events)
    {
        const auto callsBefore = window.calls.size();

        for (const auto& event : events)
            ASSERT_TRUE (quill::shelltest::sendKeyEventFromAnotherClient (window.window(), event.press,
                                                                          event.shift ? quill::shelltest::shiftMask() : 0u,
                                                                          event.time));

        const auto expected = callsBefore + events.size() + (size_t) std::count_if (events.begin(), events.end(),
                                                                                    [] (const auto& e) { return e.press; });
        quill::shelltest::pumpMessages (1000, [&] { return window.calls.size() >= expected; });
        ASSERT_EQ (window.calls.size(), expected);
    }
}

/** The X event watch whose hooks the shortcut rides on; windows mapped and exposed before use. */
class KeyRepeatShortcutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! quill::shelltest::hasJuceDisplay())
            GTEST_SKIP() << "no X display";

        watch = std::make_unique<XEventQueueWatch>();
    }

    static void show (KeyRecorder& window)
    {
        quill::shelltest::pumpMessages (300); // mapped and exposed, nothing left to read
        ASSERT_NE (window.getPeer(), nullptr);
    }

    std::unique_ptr<XEventQueueWatch> watch;
};

TEST_F (KeyRepeatShortcutTest, ARepeatOfAHeldKeyReachesTheWindowAsJucesHandlerWouldSendIt)
{
    KeyRecorder window (true);
    ASSERT_NO_FATAL_FAILURE (show (window));

    // Each step: the events sent together, and how many of them go the short way.
    struct Step
    {
        const char* what;
        std::vector<KeyEvent> events;
        int shortWay;
    };

    const std::vector<Step> steps {
        { "first press",                          { { true, false, 10 } },  0 },
        { "repeat",                               { { true, false, 20 } },  1 },
        { "three repeats in one read",            { { true, false, 30 }, { true, false, 31 }, { true, false, 32 } }, 3 },
        { "release",                              { { false, false, 40 } }, 0 },
        { "press after the release",              { { true, false, 50 } },  0 },
        { "repeat, shifted",                      { { true, true, 60 } },   0 },
        { "repeat, shifted again",                { { true, true, 70 } },   1 },
        { "repeat and release in one read",       { { true, true, 80 }, { false, true, 90 } }, 1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto deliveredBefore = KeyRepeatShortcut::repeatsDelivered();
        sendAndHandle (window, step.events);
        EXPECT_EQ (KeyRepeatShortcut::repeatsDelivered() - deliveredBefore, step.shortWay);
    }

    // What went the short way is what JUCE sent for the same key and state: a key-state change,
    // then the press.
    const std::vector<std::string> expected {
        "down", "press D text 100",
        "down", "press D text 100",
        "down", "press D text 100", "down", "press D text 100", "down", "press D text 100",
        "up",
        "down", "press D text 100",
        "down", "press D text 68",
        "down", "press D text 68",
        "down", "press D text 68", "up",
    };
    EXPECT_EQ (window.calls, expected);
}

TEST_F (KeyRepeatShortcutTest, EveryPressTheWindowSystemSentCarriesItsKeyCodeWhileItIsDelivered)
{
    // Keys read by position name a press by the place of its key: the press JUCE delivers and its
    // repeats delivered the short way both come with the X key code; a press made up by the
    // program has none, and none is left over once the events are handled.
    KeyRecorder window (true);
    ASSERT_NO_FATAL_FAILURE (show (window));

    sendAndHandle (window, { { true, false, 10 } });
    sendAndHandle (window, { { true, false, 20 }, { true, false, 30 } });
    sendAndHandle (window, { { false, false, 40 } });

    const auto d = quill::shelltest::keycodeOfTheSentKey();
    ASSERT_GT (d, 0u);
    const std::vector<std::optional<unsigned int>> expected (3, d);
    EXPECT_EQ (window.keycodes, expected);
    EXPECT_EQ (KeyRepeatShortcut::keycodeBeingDelivered(), std::nullopt);

    window.keyPressed (juce::KeyPress ('d', {}, U'd'));
    EXPECT_EQ (window.keycodes.back(), std::nullopt);
}

TEST_F (KeyRepeatShortcutTest, AnyOtherEventOrAWindowThatDoesNotRememberSendsTheRepeatJucesWay)
{
    {
        KeyRecorder window (true);
        ASSERT_NO_FATAL_FAILURE (show (window));

        sendAndHandle (window, { { true, false, 10 } });
        ASSERT_TRUE (quill::shelltest::sendIgnoredClientMessageFromAnotherClient (window.window()));
        const auto deliveredBefore = KeyRepeatShortcut::repeatsDelivered();
        sendAndHandle (window, { { true, false, 20 } });
        EXPECT_EQ (KeyRepeatShortcut::repeatsDelivered(), deliveredBefore) << "an event between forgets the press";
        sendAndHandle (window, { { true, false, 30 }, { false, false, 40 } });
        EXPECT_EQ (KeyRepeatShortcut::repeatsDelivered(), deliveredBefore + 1) << "the press is remembered again";
    }

    KeyRecorder window (false);
    ASSERT_NO_FATAL_FAILURE (show (window));

    const auto deliveredBefore = KeyRepeatShortcut::repeatsDelivered();
    sendAndHandle (window, { { true, false, 10 }, { true, false, 20 }, { false, false, 30 } });
    EXPECT_EQ (KeyRepeatShortcut::repeatsDelivered(), deliveredBefore);
}

TEST_F (KeyRepeatShortcutTest, APassOfRepeatsAloneEndsItsLogBatchAsOneThatMayWaitWhenAllowed)
{
    struct EndCountingSink final : quill::LogSink
    {
        void writeLine (const std::string&) override {}
        void endBatch() override { ++written; }
        void endBatchThatMayWait() override { ++waiting; }
        int written = 0, waiting = 0;
    };

    KeyRecorder window (true);
    ASSERT_NO_FATAL_FAILURE (show (window));

    EndCountingSink sink;
    bool settled = true;
    XEventQueueWatch::batchLogLinesPerPass (&sink, [&] { return settled; });

    struct Step
    {
        const char* what;
        std::vector<KeyEvent> events;
        bool settled;
        bool mayWait; ///< every pass of the step ends as one that may wait; else some pass does not
    };

    const std::vector<Step> steps {
        { "first press",                       { { true, false, 10 } },  true,  false },
        { "repeat, settled",                   { { true, false, 20 } },  true,  true },
        { "repeat, not settled",               { { true, false, 30 } },  false, false },
        { "three repeats in one read",         { { true, false, 40 }, { true, false, 41 }, { true, false, 42 } }, true, true },
        { "repeat and release in one read",    { { true, false, 50 }, { false, false, 60 } }, true, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        settled = step.settled;
        const auto writtenBefore = sink.written, waitingBefore = sink.waiting;
        sendAndHandle (window, step.events);
        quill::shelltest::pumpMessages (50);

        if (step.mayWait)
        {
            EXPECT_EQ (sink.written, writtenBefore);
            EXPECT_GT (sink.waiting, waitingBefore);
        }
        else
        {
            EXPECT_GT (sink.written, writtenBefore);
        }
    }

    XEventQueueWatch::batchLogLinesPerPass (nullptr);
}
