// The scheduler's timer: ticks on the message thread, never before the millisecond counter reads
// the time they were asked for, restarted and stopped the way juce::Timer is.

#include "main_component/MessageThreadTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{

void pumpMessagesUntil (const std::function<bool()>& done, int limitMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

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

    pumpMessagesUntil ([&] { return ticks.size() >= 3; });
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
    pumpMessagesUntil ([&] { return ticks >= 3; });
    EXPECT_EQ (ticks, 3);
    EXPECT_FALSE (timer.isRunning());
    EXPECT_EQ (timer.getInterval(), 0);

    // Stopped means no more ticks, even when one was due already.
    pumpMessagesUntil ([] { return false; }, 30);
    EXPECT_EQ (ticks, 3);

    // A restart replaces the countdown: a long interval asked for after a short one wins.
    timer.start (1);
    timer.start (10000);
    pumpMessagesUntil ([] { return false; }, 30);
    EXPECT_EQ (ticks, 3);
    timer.stop();
}

} // namespace
