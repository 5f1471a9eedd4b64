#pragma once

#include "core/breath/BreathFollower.h"
#include "core/breath/BreathLevelMailbox.h"
#include "core/breath/BreathThinner.h"
#include "core/Settings.h"
#include "core/platform/Clock.h"
#include "core/platform/Panel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quill
{

/** What the pipeline hands its levels to: the instrument's breath play. */
class BreathReceiver
{
public:
    /** A level, 0..127, that differs from the one handed before. */
    virtual void breathChanged (int level) = 0;
    /** The breath controller stopped reaching the instrument (see BreathPipeline::controllerLost). */
    virtual void breathSourceLost() = 0;

protected:
    ~BreathReceiver() = default;
};

/** The breath's one way into the instrument, from whichever source is chosen: the breath
    controller's values and the microphone's levels come in here, are thinned (see BreathThinner)
    and handed to the instrument's breath play (the receiver), changes only: a level equal to the
    one the instrument already has is no news. The settings say which source is chosen.

    The thinning runs on the instrument's own timer. Once a level has passed, the timer also
    wakes at the end of its gap to look at the source's mailbox, and until then the source's
    posts that could only wait wake no one (see BreathLevelMailbox): the look takes the newest,
    as the thinning would have passed it when due. A look that finds nothing stops looking. A
    breath controller sending a thousand values a second then wakes the message thread once per
    thinning gap, not at every value.

    The pipeline stands between the instrument and its host's panel: the host's one timer is
    armed for whichever comes first, the scheduler's next tick or the waiting level (or the
    look), and a wake for the level alone delivers it without running a tick. The scheduler's
    ticks come when they would without breath.

    Threads: the microphone's audio thread feeds Microphone::hear() and the MIDI threads post to
    the controller mailbox; everything else is for the message thread. */
class BreathPipeline final
{
public:
    /** The microphone's side: the one follower (and with it the one sensitivity setting) and the
        mailbox its levels cross to the message thread by. One audio thread at a time feeds it
        (JACK's process cycle or the system device's callback) through hear(); every other member
        is for the message thread. */
    class Microphone final
    {
    public:
        /** While no audio thread feeds it: the follower starts afresh at the rate (the noise floor
            measured again, the sensitivity kept), and a level of the earlier run not yet taken
            is dropped. */
        void startListening (double sampleRate) noexcept
        {
            follower.restart (sampleRate);
            mailbox.take();
        }

        /** Once no audio thread feeds it any more: a level not yet taken is dropped. */
        void stopListening() noexcept { mailbox.take(); }

        /** Audio thread: follows a block of samples. True when it posted a changed level and the
            message thread, having nothing waiting, has to be woken to take it. No locks, no
            allocation. */
        bool hear (const float* samples, int count) noexcept
        {
            const int level = follower.process (samples, count);
            return level >= 0 && mailbox.post (level);
        }

        /** The newest level posted since the last call, or -1 when nothing changed. */
        int takeLevel() noexcept { return mailbox.take(); }

        /** See BreathFollower: 0..100, 50 by default; kept across restarts. Any thread. */
        void setSensitivity (int sensitivity) noexcept { follower.setSensitivity (sensitivity); }
        int sensitivity() const noexcept { return follower.sensitivity(); }

        /** Measures the room's noise floor again (400 ms, level 0 meanwhile). Any thread. */
        void measureNoiseFloor() noexcept { follower.measureNoiseFloor(); }

        /** See BreathLevelMailbox: levels from low to high wake no one until lookingNoMore(). */
        void willLookFor (int low, int high) noexcept { mailbox.willLookFor (low, high); }
        void lookingNoMore() noexcept { mailbox.lookingNoMore(); }

    private:
        BreathFollower follower { 48000.0 };
        BreathLevelMailbox mailbox;
    };

    BreathPipeline (BreathReceiver& receiver, const Settings& settings, Clock& clock, Panel& hostPanel);

    BreathPipeline (const BreathPipeline&) = delete;
    BreathPipeline& operator= (const BreathPipeline&) = delete;

    /** The panel the instrument draws and times through: the host's, with its timer shared. */
    Panel& panel() noexcept { return timerShare; }

    /** Where the MIDI threads post a breath controller value; shared with the hand-offs in
        flight, which may outlive the pipeline. When post() returns true the message thread has
        to be woken to call controllerValuesWaiting(). */
    const std::shared_ptr<BreathLevelMailbox>& controllerMailbox() const noexcept { return controllerPosts; }

    /** Message thread: takes the newest value the MIDI threads posted, heard while the source is
        the breath controller. */
    void controllerValuesWaiting();

    /** A breath controller value (controller 2) on the message thread; heard only while the
        source is the breath controller. */
    void controllerValue (int value);

    Microphone& microphone() noexcept { return mic; }

    /** Message thread: takes the newest level the microphone posted, heard while the source is
        the microphone. */
    void microphoneLevelsWaiting();

    /** The microphone stopped or went away: its breath is 0. */
    void microphoneSilent() { microphoneLevel (0); }

    /** A level of the microphone's follower on the message thread; heard only while the source
        is the microphone. */
    void microphoneLevel (int level);

    /** The source changes to next (the settings say so before the timer is asked for again):
        what waits is forgotten, and the thinning starts afresh. The microphone's level starts
        at 0; a controller's value is unknown until it sends one. */
    void sourceChanged (BreathSource next);

    /** The breath controller stopped reaching the instrument (its connection was removed) while
        its device stays: what waits is forgotten, the receiver counts the breath source as lost,
        and the controller's value is unknown again, so that whatever it sends once it is heard
        again is news. Heard only while the source is the breath controller. */
    void controllerLost();

    /** When the waiting level is due, if one waits, else when the mailbox is looked at next. */
    std::optional<std::uint32_t> dueTime() const
    {
        if (const auto due = thinner.dueTime())
            return due;

        return lookAt;
    }

    /** The host's timer fired: delivers the waiting level when it is due. True when the wake
        was for that level alone, so that no scheduler tick is due. Most wakes are the
        scheduler's, with nothing of the breath's waiting: those are answered here. */
    bool timerFired()
    {
        if (! timerShare.armedForBreath() && ! dueTime())
            return false;

        return deliverWaiting();
    }

    /** Runs after each level handed to the instrument (the panel's breath meter follows it). */
    std::function<void()> onLevelPassed;

private:
    /** The host's panel, passed through, with one timer for two clients: the scheduler's
        startTimer and stopTimer and the pipeline's waiting level. */
    class TimerShare final : public Panel
    {
    public:
        TimerShare (BreathPipeline& p, Clock& c, Panel& h) : pipeline (p), clock (c), host (h) {}

        void repaint() override { host.repaint(); }

        void startTimer (int intervalMs) override
        {
            // Without breath play no level ever waits, and the scheduler's wake need not be
            // known: the change of source that starts breath play wakes the scheduler, which
            // arms the timer anew.
            if (pipeline.settings.breathSource == BreathSource::off)
            {
                host.startTimer (intervalMs);
                return;
            }

            startTimerBesideBreath (intervalMs);
        }

        void stopTimer() override
        {
            schedulerWake.reset();

            // With the scheduler's wake gone, a waiting level (or a look) comes first.
            if (pipeline.dueTime())
            {
                armForBreath();
                return;
            }

            armedBreathDue.reset();
            host.stopTimer();
        }

        void setToggleState (Toggle toggle, bool on) override { host.setToggleState (toggle, on); }
        void setToggleText (Toggle toggle, const std::string& text) override { host.setToggleText (toggle, text); }
        void showTransposition (Transposition transposition) override { host.showTransposition (transposition); }
        void setExpressionSliderValueNotifying (int value) override { host.setExpressionSliderValueNotifying (value); }
        void pauseMessageThread (int milliseconds) override { host.pauseMessageThread (milliseconds); }
        void requestQuit() override { host.requestQuit(); }

        /** The waiting level's due time changed (or none waits any more): the host's timer is
            armed again when that changes what it must wake for first. */
        void breathDueChanged();
        /** The host's timer is armed for the waiting level (or the look) rather than the
            scheduler. */
        bool armedForBreath() const { return armedBreathDue.has_value(); }
        /** The host's timer fired: true when it was armed for the waiting level alone. Either
            way it is armed for nothing until armed again. */
        bool takeFiredForBreath()
        {
            const bool forBreath = armedBreathDue.has_value();
            armedBreathDue.reset();
            return forBreath;
        }
        /** Arms the host's timer for whichever comes first, the scheduler's wake or the level. */
        void armAgain();
        /** True when the scheduler's timer is armed and its time has come. */
        bool schedulerDue() const;

    private:
        void startTimerBesideBreath (int intervalMs);
        bool breathComesFirst() const;
        void armForBreath();
        void armForScheduler();

        BreathPipeline& pipeline;
        Clock& clock;
        Panel& host;
        std::optional<std::uint32_t> schedulerWake;  ///< when the scheduler's timer is due, if armed
        std::optional<std::uint32_t> armedBreathDue; ///< the host's timer is armed for this level's due time
    };

    /** timerFired, when the wake was armed for the breath or something of it waits. */
    bool deliverWaiting();
    void hear (int level);
    /** The thinner passed the level at now: the mailbox is looked at when its gap ends. */
    void thinnerPassed (int level, std::uint32_t now);
    void pass (int level);

    /** The thinner's waiting level or the next look changed: the host's timer follows, and so
        does the chosen source's mailbox. While a level waits or a look is coming, the timer's
        wake looks at the mailbox anyway, so posts of levels that would only wait need not wake
        the message thread; the rest (0, a crossing of the onset or release level) still wake
        it at once. */
    void waitingChanged();
    /** Sets or clears the quiet range of the chosen source's mailbox; when it is cleared, a
        level posted quietly before is taken and heard. */
    void followWaitingInMailbox();
    void stopLooking();
    /** The newest level the chosen source posted, or -1. */
    int takeFromChosenSource();

    BreathReceiver& receiver;
    const Settings& settings;
    Clock& clock;
    TimerShare timerShare;
    Microphone mic;
    const std::shared_ptr<BreathLevelMailbox> controllerPosts = std::make_shared<BreathLevelMailbox>();
    BreathThinner thinner;
    /** The level last given to the instrument; none while a controller has sent nothing yet. */
    std::optional<int> lastPassed = 0;
    /** The chosen source's mailbox has a quiet range: its posts within it wake no one. */
    bool mailboxQuiet = false;
    /** When the timer looks at the mailbox next: the end of the last passed level's gap. */
    std::optional<std::uint32_t> lookAt;
};

} // namespace quill
