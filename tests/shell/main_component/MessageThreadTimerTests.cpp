// The scheduler's timer: ticks on the message thread, never before the millisecond counter reads
// the time they were asked for, restarted and stopped the way juce::Timer is.

#include "ShellTestSupport.h"

#include "shell/main_component/MessageThreadTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using quill::shelltest::pumpMessages;

TEST (MessageThreadTimer, TicksOnTheMessageThreadNeverBeforeTheCounterReadsTheirTime)
{
    std::vector<juce::uint32> ticks;
    bool onMessageThread = true;
    MessageThreadTimer timer ([&]
    {
        ticks.push_back (juce::Time::getMillisecondCounter());
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    EXPECT_TRUE (timer.isPrecise()) << "a timerfd in the message loop's poll";

    const auto started = juce::Time::getMillisecondCounter();
    timer.start (7);
    EXPECT_TRUE (timer.isRunning());
    EXPECT_EQ (timer.getInterval(), 7);

    pumpMessages (2000, [&] { return ticks.size() >= 3; });
    timer.stop();
    ASSERT_GE (ticks.size(), 3u);
    EXPECT_TRUE (onMessageThread);

    // The first tick when the counter has advanced the interval, each next one a period later.
    EXPECT_GE (ticks[0] - started, 7u);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE (ticks[i] - started, 7u * (juce::uint32) (i + 1)) << "tick " << i;
}

TEST (MessageThreadTimer, StopAndRestartTakeEffectAtOnceEvenFromATick)
{
    int ticks = 0;
    MessageThreadTimer* self = nullptr;
    MessageThreadTimer timer ([&]
    {
        // As the scheduler does: each tick sets the next interval, the third one stops.
        if (++ticks == 3)
            self->stop();
        else
            self->start (2);
    });
    self = &timer;

    timer.start (1);
    pumpMessages (2000, [&] { return ticks >= 3; });
    EXPECT_EQ (ticks, 3);
    EXPECT_FALSE (timer.isRunning());
    EXPECT_EQ (timer.getInterval(), 0);

    // Stopped means no more ticks, even when one was due already.
    pumpMessages (30);
    EXPECT_EQ (ticks, 3);

    // A restart replaces the countdown: a long interval asked for after a short one wins.
    timer.start (1);
    timer.start (10000);
    pumpMessages (30);
    EXPECT_EQ (ticks, 3);
    timer.stop();
}

TEST (MessageThreadTimer, AnIntervalCountedFromAnEarlierReadingEndsThatMuchSooner)
{
    // As a key event's arrival does: the interval runs from when the event came, not from when
    // its handler got to start the timer.
    std::vector<juce::uint32> ticks;
    MessageThreadTimer timer ([&] { ticks.push_back (juce::Time::getMillisecondCounter()); });

    const auto now = juce::Time::getMillisecondCounter();
    const auto from = now - 1990;
    timer.start (2000, from);

    // Due ten milliseconds from now, where a start from now would wait two seconds.
    pumpMessages (1000, [&] { return ! ticks.empty(); });
    timer.stop();
    ASSERT_FALSE (ticks.empty()) << "the tick did not come within a second";
    EXPECT_GE (ticks[0] - from, 2000u);

    // A reading so far back that the whole interval has passed: the tick comes at once.
    ticks.clear();
    timer.start (5, juce::Time::getMillisecondCounter() - 100);
    pumpMessages (1000, [&] { return ! ticks.empty(); });
    timer.stop();
    EXPECT_FALSE (ticks.empty());
}

} // namespace
