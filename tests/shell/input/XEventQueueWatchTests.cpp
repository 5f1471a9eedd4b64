// A key press that a request outside JUCE's X handler read into Xlib's queue still reaches the
// window at once while an XEventQueueWatch exists.

#include "shell/input/XEventQueueWatch.h"
#include "core/platform/LogSink.h"

#include "ShellTestSupport.h"
#include "XStranding.h"

namespace
{
    struct KeyCounter : juce::Component
    {
        KeyCounter()
        {
            setSize (120, 80);
            addToDesktop (0);
            setVisible (true);
        }

        bool keyPressed (const juce::KeyPress&) override
        {
            ++presses;
            return true;
        }

        int presses = 0;
    };

    /** How many presses the window had 300 ms after one was stranded in Xlib's queue; -1 when
        the press could not be stranded. */
    int pressesAfterStranding (bool withWatch)
    {
        const auto watch = withWatch ? std::make_unique<XEventQueueWatch>() : nullptr;
        KeyCounter window;
        quill::shelltest::pumpMessages (300); // mapped and exposed, nothing left to read

        auto* peer = window.getPeer();

        if (peer == nullptr || ! quill::shelltest::strandKeyPressInXlibQueue (peer->getNativeHandle()))
            return -1;

        quill::shelltest::pumpMessages (300, [&] { return window.presses > 0; });
        return window.presses;
    }
}

TEST (XEventQueueWatch, KeyPressReadIntoXlibsQueueOutsideTheHandlerReachesTheWindow)
{
    if (! quill::shelltest::hasJuceDisplay())
        GTEST_SKIP() << "no X display";

    // JUCE alone leaves the press in the queue until the server sends something else.
    EXPECT_EQ (pressesAfterStranding (false), 0);
    const auto wakesBefore = XEventQueueWatch::wakeUps();
    EXPECT_EQ (pressesAfterStranding (true), 1);
    EXPECT_GE (XEventQueueWatch::wakeUps() - wakesBefore, 1);
}

TEST (XEventQueueWatch, KeyPressesJucesHandlerReadsItselfWakeNothing)
{
    if (! quill::shelltest::hasJuceDisplay())
        GTEST_SKIP() << "no X display";

    // A held key repeats some 25 times a second: each repeat read by JUCE's own handler must not
    // cost the message loop a second pass. A press may now and then arrive during a request made
    // elsewhere (JUCE's focus check), which rightly wakes the loop; most must not.
    const XEventQueueWatch watch;
    KeyCounter window;
    quill::shelltest::pumpMessages (300);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    constexpr int presses = 20;
    const auto wakesBefore = XEventQueueWatch::wakeUps();

    for (int i = 1; i <= presses; ++i)
    {
        ASSERT_TRUE (quill::shelltest::sendKeyPressFromAnotherClient (peer->getNativeHandle()));
        quill::shelltest::pumpMessages (500, [&] { return window.presses >= i; });
    }

    EXPECT_EQ (window.presses, presses);
    EXPECT_LE (XEventQueueWatch::wakeUps() - wakesBefore, presses / 4);
}

TEST (XEventQueueWatch, APressThatArrivesWhileAPassRunsIsHandledWithoutMoreTraffic)
{
    if (! quill::shelltest::hasJuceDisplay())
        GTEST_SKIP() << "no X display";

    // A pass reads the socket once; a press that comes in while the pass handles another must
    // still be handled, with nothing else arriving to wake the loop.
    struct SendsAnotherOnItsFirstPress final : KeyCounter
    {
        bool keyPressed (const juce::KeyPress& key) override
        {
            if (presses == 0)
                sent = quill::shelltest::sendKeyPressFromAnotherClient (getPeer()->getNativeHandle());

            return KeyCounter::keyPressed (key);
        }

        bool sent = false;
    };

    const XEventQueueWatch watch;
    SendsAnotherOnItsFirstPress window;
    quill::shelltest::pumpMessages (300);
    ASSERT_NE (window.getPeer(), nullptr);

    ASSERT_TRUE (quill::shelltest::sendKeyPressFromAnotherClient (window.getPeer()->getNativeHandle()));
    quill::shelltest::pumpMessages (500, [&] { return window.presses >= 2; });

    EXPECT_TRUE (window.sent);
    EXPECT_EQ (window.presses, 2);
}

TEST (XEventQueueWatch, APassOfJucesHandlerHoldsTheLogLinesOfItsEventsInOneBatch)
{
    if (! quill::shelltest::hasJuceDisplay())
        GTEST_SKIP() << "no X display";

    struct BatchCountingSink final : quill::LogSink
    {
        void writeLine (const std::string&) override {}
        void beginBatch() override { ++depth; ++batches; }
        void endBatch() override { --depth; }
        int depth = 0, batches = 0;
    };

    struct DepthAtPress final : KeyCounter
    {
        explicit DepthAtPress (BatchCountingSink& s) : sink (s) {}
        bool keyPressed (const juce::KeyPress& key) override
        {
            depthSeen = sink.depth;
            return KeyCounter::keyPressed (key);
        }
        BatchCountingSink& sink;
        int depthSeen = 0;
    };

    const XEventQueueWatch watch;
    BatchCountingSink sink;
    DepthAtPress window (sink);
    quill::shelltest::pumpMessages (300);
    ASSERT_NE (window.getPeer(), nullptr);

    XEventQueueWatch::batchLogLinesPerPass (&sink);
    ASSERT_TRUE (quill::shelltest::sendKeyPressFromAnotherClient (window.getPeer()->getNativeHandle()));
    quill::shelltest::pumpMessages (500, [&] { return window.presses > 0; });
    quill::shelltest::pumpMessages (50);

    EXPECT_EQ (window.presses, 1);
    EXPECT_EQ (window.depthSeen, 1) << "the press is handled inside the pass's batch";
    EXPECT_GE (sink.batches, 1);
    EXPECT_EQ (sink.depth, 0) << "the batch ends with the pass";

    // Stopping ends a batch still open and leaves the sink alone from then on.
    XEventQueueWatch::batchLogLinesPerPass (nullptr);
    const auto batches = sink.batches;
    ASSERT_TRUE (quill::shelltest::sendKeyPressFromAnotherClient (window.getPeer()->getNativeHandle()));
    quill::shelltest::pumpMessages (500, [&] { return window.presses > 1; });
    EXPECT_EQ (sink.batches, batches);
    EXPECT_EQ (sink.depth, 0);
}

TEST (XEventQueueWatch, WatchesWhereThereIsADisplay)
{
    const XEventQueueWatch watch;
    EXPECT_EQ (watch.isWatching(), quill::shelltest::hasJuceDisplay());
}
