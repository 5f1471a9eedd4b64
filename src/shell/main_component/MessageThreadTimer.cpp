#include "shell/main_component/MessageThreadTimer.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/timerfd.h>
 #include <unistd.h>
#endif

MessageThreadTimer::MessageThreadTimer (std::function<void()> onTick)
    : tick (std::move (onTick))
{
   #if JUCE_LINUX || JUCE_BSD
    // The message loop's poll exists once the message manager does; without it nothing would
    // watch the descriptor.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    fd = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    if (fd >= 0)
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { fdReady(); });
   #endif
}

MessageThreadTimer::~MessageThreadTimer()
{
    stop();

   #if JUCE_LINUX || JUCE_BSD
    if (fd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }
   #endif
}

void MessageThreadTimer::start (int intervalMs)
{
    start (intervalMs, juce::Time::getMillisecondCounter());
}

void MessageThreadTimer::start (int intervalMs, juce::uint32 fromCounterMs)
{
    interval = std::max (1, intervalMs);
    running = true;

   #if JUCE_LINUX || JUCE_BSD
    if (fd >= 0)
    {
        // JUCE's millisecond counter is CLOCK_MONOTONIC in whole milliseconds (32 bits of it),
        // so the counter reads "from + interval" from the start of that millisecond on: the
        // first expiry goes there, and the period keeps the later ones on the counter's
        // boundaries too. An expiry already past fires at once.
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        const auto nowMs = (std::int64_t) now.tv_sec * 1000 + now.tv_nsec / 1000000;
        const auto sinceFrom = (std::int32_t) ((juce::uint32) nowMs - fromCounterMs);
        const auto firstMs = nowMs - std::max (0, sinceFrom) + interval;

        itimerspec expiry {};
        expiry.it_value.tv_sec = (time_t) (firstMs / 1000);
        expiry.it_value.tv_nsec = (long) (firstMs % 1000) * 1000000L;
        expiry.it_interval.tv_sec = (time_t) (interval / 1000);
        expiry.it_interval.tv_nsec = (long) (interval % 1000) * 1000000L;
        timerfd_settime (fd, TFD_TIMER_ABSTIME, &expiry, nullptr);
        return;
    }
   #else
    juce::ignoreUnused (fromCounterMs); // JUCE's own timer keeps its period from now
   #endif

    juce::Timer::startTimer (interval);
}

void MessageThreadTimer::stop()
{
    running = false;

   #if JUCE_LINUX || JUCE_BSD
    // The descriptor stays armed: a stop is mostly followed at once by a start (the scheduler
    // restarts its tick at every key event, some 25 times a second while a key repeats), which
    // re-arms it anyway. Left stopped, it is disarmed at its next expiry, which ticks nothing.
    if (fd >= 0)
        return;
   #endif

    juce::Timer::stopTimer();
}

void MessageThreadTimer::fdReady()
{
   #if JUCE_LINUX || JUCE_BSD
    // Reading takes the expirations off the descriptor, however many have passed; re-arming
    // after the poll saw it ready leaves nothing to read, and then nothing is due.
    std::uint64_t expirations = 0;

    if (::read (fd, &expirations, sizeof (expirations)) != (ssize_t) sizeof (expirations) || expirations == 0)
        return;

    // Stopped since it was armed: it is disarmed now, on its first expiry after the stop.
    if (! running)
    {
        const itimerspec disarmed {};
        timerfd_settime (fd, 0, &disarmed, nullptr);
        return;
    }
   #endif

    if (running && tick)
        tick();
}

void MessageThreadTimer::timerCallback()
{
    if (running && tick)
        tick();
}
