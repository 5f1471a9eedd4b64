#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** A timer whose ticks run on the message thread, woken by the kernel at the moment they fall
    due, on the boundaries of JUCE's millisecond counter.

    juce::Timer counts on its own thread, wakes to the nearest millisecond and then posts each
    tick to the message thread, which adds up to a millisecond or two to a due note and a
    wake-up of both threads to every tick. Here a timerfd sits in the message loop's poll: the
    message thread wakes once, when the millisecond counter reads the time the tick was asked
    for. When no timerfd can be had, juce::Timer stands in with the same calls.

    Like juce::Timer, start() (re)starts a periodic timer: the first tick comes when the
    millisecond counter has advanced intervalMs from its reading now (or from the given earlier
    reading), the next ones every intervalMs, until stop(). Ticks that fall due while the
    message thread is busy run once. */
class MessageThreadTimer final : private juce::Timer
{
public:
    explicit MessageThreadTimer (std::function<void()> onTick);
    ~MessageThreadTimer() override;

    void start (int intervalMs);
    /** Counts the interval from an earlier reading of the millisecond counter: a first tick
        already due comes at once. */
    void start (int intervalMs, juce::uint32 fromCounterMs);
    void stop();

    bool isRunning() const noexcept { return running; }
    int getInterval() const noexcept { return running ? interval : 0; }

    /** False when juce::Timer stands in (no timerfd, or a message loop that cannot watch one). */
    bool isPrecise() const noexcept { return fd >= 0; }

private:
    void timerCallback() override;
    void fdReady();

    std::function<void()> tick;
    int fd = -1;
    bool running = false;
    int interval = 0;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadTimer)
};
