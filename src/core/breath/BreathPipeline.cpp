#include "core/breath/BreathPipeline.h"

#include <algorithm>

namespace quill
{

namespace
{
    bool isEarlier (std::uint32_t time, std::uint32_t than)
    {
        return static_cast<std::int32_t> (time - than) < 0;
    }

    /** Milliseconds from now until due, at least 1. */
    int waitUntil (std::uint32_t due, std::uint32_t now)
    {
        return isEarlier (now, due) ? static_cast<int> (std::min<std::uint32_t> (due - now, 60'000)) : 1;
    }
}

//==============================================================================
void BreathPipeline::TimerShare::startTimerBesideBreath (int intervalMs)
{
    schedulerWake = clock.nowMs() + static_cast<std::uint32_t> (std::max (intervalMs, 0));

    if (breathComesFirst())
    {
        armForBreath();
        return;
    }

    // Without a level waiting first, the host's timer is armed exactly as asked.
    armedBreathDue.reset();
    host.startTimer (intervalMs);
}

void BreathPipeline::TimerShare::breathDueChanged()
{
    if (breathComesFirst())
    {
        if (armedBreathDue != pipeline.dueTime())
            armForBreath();
    }
    else if (armedBreathDue)
    {
        armForScheduler();
    }
}

void BreathPipeline::TimerShare::armAgain()
{
    if (breathComesFirst())
        armForBreath();
    else
        armForScheduler();
}

bool BreathPipeline::TimerShare::schedulerDue() const
{
    return schedulerWake && ! isEarlier (clock.nowMs(), *schedulerWake);
}

bool BreathPipeline::TimerShare::breathComesFirst() const
{
    const auto due = pipeline.dueTime();
    return due && (! schedulerWake || isEarlier (*due, *schedulerWake));
}

void BreathPipeline::TimerShare::armForBreath()
{
    // Already armed for this very time (the scheduler asked again in the same wake): as it is.
    if (armedBreathDue && armedBreathDue == pipeline.dueTime())
        return;

    armedBreathDue = pipeline.dueTime();
    host.startTimer (waitUntil (*armedBreathDue, clock.nowMs()));
}

void BreathPipeline::TimerShare::armForScheduler()
{
    armedBreathDue.reset();

    if (schedulerWake)
        host.startTimer (waitUntil (*schedulerWake, clock.nowMs()));
    else
        host.stopTimer();
}

//==============================================================================
BreathPipeline::BreathPipeline (BreathReceiver& r, const Settings& s, Clock& c, Panel& hostPanel)
    : receiver (r), settings (s), clock (c), timerShare (*this, c, hostPanel)
{
}

void BreathPipeline::controllerValuesWaiting()
{
    if (const auto value = controllerPosts->take(); value >= 0)
        controllerValue (value);
}

void BreathPipeline::controllerValue (int value)
{
    if (settings.breathSource == BreathSource::midi)
        hear (value);
}

void BreathPipeline::microphoneLevelsWaiting()
{
    if (const auto level = mic.takeLevel(); level >= 0)
        microphoneLevel (level);
}

void BreathPipeline::microphoneLevel (int level)
{
    if (settings.breathSource == BreathSource::mic)
        hear (level);
}

void BreathPipeline::sourceChanged (BreathSource next)
{
    // Neither mailbox keeps a quiet range across the change: the old source's posts are dropped
    // as they arrive, the new one's wake the message thread until a level of it waits.
    stopLooking();
    thinner.reset();

    if (next == BreathSource::mic)
        lastPassed = 0;
    else
        lastPassed.reset();

    timerShare.breathDueChanged();
}

void BreathPipeline::controllerLost()
{
    if (settings.breathSource != BreathSource::midi)
        return;

    stopLooking();
    thinner.reset();
    controllerPosts->take();
    lastPassed.reset();
    receiver.breathSourceLost();
    timerShare.breathDueChanged();
}

void BreathPipeline::hear (int level)
{
    const auto now = clock.nowMs();

    if (const auto passed = thinner.offer (level, now))
        thinnerPassed (*passed, now);

    waitingChanged();
}

void BreathPipeline::thinnerPassed (int level, std::uint32_t now)
{
    if (settings.breathSource != BreathSource::off)
        lookAt = now + BreathThinner::minimumGapMs;

    pass (level);
}

void BreathPipeline::stopLooking()
{
    lookAt.reset();
    controllerPosts->lookingNoMore();
    mic.lookingNoMore();
    mailboxQuiet = false;
}

void BreathPipeline::waitingChanged()
{
    timerShare.breathDueChanged();
    followWaitingInMailbox();
}

void BreathPipeline::followWaitingInMailbox()
{
    const auto source = settings.breathSource;

    const auto range = thinner.rangeThatWaits();

    if (range && source != BreathSource::off && (thinner.dueTime() || lookAt))
    {
        if (source == BreathSource::midi)
            controllerPosts->willLookFor (range->first, range->second);
        else
            mic.willLookFor (range->first, range->second);

        mailboxQuiet = true;
        return;
    }

    if (! mailboxQuiet)
        return;

    stopLooking();

    // A level posted quietly before the range was cleared woke no one: it is heard now.
    if (const auto level = takeFromChosenSource(); level >= 0)
        hear (level);
}

int BreathPipeline::takeFromChosenSource()
{
    switch (settings.breathSource)
    {
        case BreathSource::midi: return controllerPosts->take();
        case BreathSource::mic:  return mic.takeLevel();
        case BreathSource::off:  break;
    }

    return -1;
}

bool BreathPipeline::deliverWaiting()
{
    const bool forBreathAlone = timerShare.takeFiredForBreath();
    const auto now = clock.nowMs();

    // This wake is the look it was armed for (or later): the next is armed by the next level
    // passed, and without one the looking ends.
    if (lookAt && ! isEarlier (now, *lookAt))
        lookAt.reset();

    // The source's levels posted since the last level passed woke no one: the newest is offered
    // now, as it would have been when it came (waiting, or replacing the waiting one, until the
    // gap has passed).
    if (mailboxQuiet)
        if (const auto level = takeFromChosenSource(); level >= 0)
            if (const auto passed = thinner.offer (level, now))
                thinnerPassed (*passed, now);

    if (const auto level = thinner.takeDue (now))
        thinnerPassed (*level, now);

    followWaitingInMailbox();

    // A wake for the level alone runs no tick (unless it came so late that the scheduler's is due
    // too): the timer is armed again for what comes next.
    if (! forBreathAlone || timerShare.schedulerDue())
        return false;

    timerShare.armAgain();
    return true;
}

void BreathPipeline::pass (int level)
{
    // The one place the level is de-duplicated: the level the instrument already has is no
    // news (a source repeating itself, or a waiting level that came back to it).
    if (lastPassed == level)
        return;

    lastPassed = level;
    receiver.breathChanged (level);

    if (onLevelPassed)
        onLevelPassed();
}

} // namespace quill
