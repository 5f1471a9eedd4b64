#include "core/breath/BreathPipeline.h"

#include "core/Instrument.h"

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
void BreathPipeline::TimerShare::startTimer (int intervalMs)
{
    // Without breath play no level ever waits, and the scheduler's wake need not be known: the
    // change of source that starts breath play wakes the scheduler, which arms the timer anew.
    if (! pipeline.breathPlayOn)
    {
        host.startTimer (intervalMs);
        return;
    }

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

void BreathPipeline::TimerShare::stopTimer()
{
    schedulerWake.reset();

    if (breathComesFirst())
    {
        armForBreath();
        return;
    }

    armedBreathDue.reset();
    host.stopTimer();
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
BreathPipeline::BreathPipeline (Instrument& i, Clock& c, Panel& hostPanel)
    : instrument (i), clock (c), timerShare (*this, c, hostPanel)
{
}

void BreathPipeline::controllerValuesWaiting()
{
    if (const auto value = controllerPosts->take(); value >= 0)
        controllerValue (value);
}

void BreathPipeline::controllerValue (int value)
{
    if (instrument.settings.breathSource == BreathSource::midi)
        hear (value);
}

void BreathPipeline::microphoneLevelsWaiting()
{
    if (const auto level = mic.takeLevel(); level >= 0)
        microphoneLevel (level);
}

void BreathPipeline::microphoneLevel (int level)
{
    if (instrument.settings.breathSource == BreathSource::mic)
        hear (level);
}

void BreathPipeline::sourceChanged (BreathSource next)
{
    thinner.reset();
    breathPlayOn = next != BreathSource::off;

    if (next == BreathSource::mic)
        lastPassed = 0;
    else
        lastPassed.reset();

    timerShare.breathDueChanged();
}

void BreathPipeline::controllerLost()
{
    if (instrument.settings.breathSource != BreathSource::midi)
        return;

    thinner.reset();
    controllerPosts->take();
    lastPassed.reset();
    instrument.breathSourceLost();
    timerShare.breathDueChanged();
}

void BreathPipeline::hear (int level)
{
    if (const auto passed = thinner.offer (level, clock.nowMs()))
        pass (*passed);

    timerShare.breathDueChanged();
}

bool BreathPipeline::timerFired()
{
    const bool forBreathAlone = timerShare.takeFiredForBreath();

    if (! forBreathAlone && ! thinner.dueTime())
        return false;

    if (const auto level = thinner.takeDue (clock.nowMs()))
        pass (*level);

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
    instrument.breathChanged (level);

    if (onLevelPassed)
        onLevelPassed();
}

} // namespace quill
