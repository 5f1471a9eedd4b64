// What a tick of the instrument's timer does: it commits due note-offs and the queued note-on,
// watches for stuck notes, runs the panic after a long silence, and hands control back to the
// resolver; then it arms the timer for the next tick. When each timed rule falls due, and each
// one's test of whether it acts, are in midi/TimedRules.h; here they are acted on: what is sent,
// ended, logged and repainted.

#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"
#include "core/fingering/FingeringRules.h"
#include "core/midi/TimedRules.h"

#include <algorithm>
#include <optional>
#include <string>

namespace quill
{

namespace
{
    using timed::waitUntil;

    /** Velocity of a committed note: three notes always go out softer; under breath play the
        others take the onset's velocity. */
    int commitVelocityFor (const Instrument& in, int note)
    {
        return fingering::velocityFor (in.fingeringMap(), note, breath::queuedNoteVelocity (in.breath, in.settings));
    }

    void logStruckAgain (Instrument& in, int note)
    {
        in.log ("Skipping note-off for note ", note, ": struck again since it was scheduled");
    }

    void logHoldProtection (Instrument& in, int note)
    {
        in.log ("NOTE HOLD PROTECTION: Preventing scheduled release of held note ", note);
    }

    void processScheduledNoteOffs (Instrument& in, std::uint32_t now)
    {
        while (const auto due = own::sounding (in).takeDueRelease (now))
        {
            const auto record = *due;

            switch (timed::verdictOn (record, in.sounding))
            {
                case timed::PlannedReleaseVerdict::standsDown:
                    continue;
                case timed::PlannedReleaseVerdict::struckAgain:
                    logStruckAgain (in, record.note);
                    continue;
                case timed::PlannedReleaseVerdict::held:
                    logHoldProtection (in, record.note);
                    continue;
                case timed::PlannedReleaseVerdict::sends:
                    break;
            }

            in.log ("Processing tracked note-off for note ", record.note);
            in.sendNoteOff (record.note);

            // The note may have been decided again after this release was planned (pressed again,
            // its note-on still queued): that decision is newer than the release and stands.
            if (record.note == in.sounding.currentNote() && ! in.scheduler.isQueued (record.note))
                own::sounding (in).currentNoteReleased();
        }
    }

    void validateHighLatencyNote (Instrument& in, std::uint32_t now)
    {
        if (timed::highLatencyReleaseFalls (in.sounding, in.heldKeys, in.settings, now))
        {
            in.log ("HIGH LATENCY VALIDATION: Scheduling emergency note-off for note ", in.sounding.currentNote());
            in.schedulePendingNoteOff (in.sounding.currentNote(), now + timed::highLatencyReleaseDelayMs);
        }
    }

    void closeExpiredFingeringWindow (Instrument& in, std::uint32_t now)
    {
        if (timed::fingeringWindowCloses (in.resolver, in.settings, now))
            in.processCurrentKeys();
    }

    /** Sends (or, for a held note, withholds) the pending note-off and empties the slot. */
    void releasePendingNoteOff (Instrument& in, std::uint32_t now)
    {
        const auto note = in.sounding.pendingNoteOff();

        switch (timed::pendingReleaseVerdict (in.sounding, in.settings))
        {
            case timed::PendingReleaseVerdict::held:
                logHoldProtection (in, note);
                break;
            case timed::PendingReleaseVerdict::struckAgain:
                logStruckAgain (in, note);
                break;
            case timed::PendingReleaseVerdict::midiOff:
                break;
            case timed::PendingReleaseVerdict::sends:
                in.sendNoteOff (note);
                in.log ("Fixed-latency note off: ", note);
                own::scheduler (in).recordActivity (now);

                if (note == in.sounding.currentNote())
                    own::sounding (in).setNoteSounding (false);
                break;
        }

        // The slot's own release has been dealt with: nothing of it is kept.
        own::sounding (in).emptyPendingSlot();
    }

    void processPendingNoteOff (Instrument& in, std::uint32_t now)
    {
        if (timed::pendingReleaseDue (in.sounding, now))
            releasePendingNoteOff (in, now);
    }

    /** Adds a timed release: the pending slot and a record in scheduledNoteOffs, due together. */
    void scheduleTimedRelease (Instrument& in, int note, std::uint32_t due, bool quickTap)
    {
        in.schedulePendingNoteOff (note, due);
        own::sounding (in).planRelease ({ note, due, quickTap, in.sounding.strikes().ticket() });
    }

    /** The queued note's strike, with the bookkeeping of a committed note-on and its short life
        when its keys were let go before it sounded. */
    void strikeQueuedNote (Instrument& in, int note)
    {
        if (note == 68 || note == 80)
            in.log ("SENDING G# MIDI note: ", note);

        if (in.sounding.noteHold.isOn() && (in.sounding.noteHold.note() == -1 || in.sounding.noteHold.note() != in.sounding.currentNote()))
            in.log ("NOTE HOLD MODE: Allowing queued note retrigger as part of hold mode transition");

        const auto noteVelocity = commitVelocityFor (in, note);

        if (in.sendQueuedNoteOn (note, noteVelocity, in.scheduler.queuedNoteOnTime(), in.scheduler.queuedUnderLatency()))
            in.log ("Fixed-latency note on (commit-once-queued): ", note, " (velocity: ", noteVelocity, ")");

        // A note-on refused by the duplicate guard still counts as committed (its note
        // stays tracked), so that its release is scheduled like any other.
        const auto t = in.now();
        own::sounding (in).noteStruck (t);
        own::scheduler (in).recordActivity (t);

        // Controls that end the current note take its queued note-on with it, so a short life
        // here is the keys' doing.
        if (const auto life = timed::shortLifeFor (in.sounding, in.heldKeys, note); life != timed::ShortLife::none)
        {
            const auto t2 = in.now();
            const auto delay = timed::offDelayFor (in.settings.latencyMs);
            // A quick-tap record stands down once the pending slot changes; the record of
            // a note nothing else tracks must not, so it is kept as a plain timed release.
            scheduleTimedRelease (in, note, t2 + static_cast<std::uint32_t> (delay), life == timed::ShortLife::quickTap);
            in.log ("Quick-tap detected: Scheduling note-off in ", delay, "ms");
        }
    }

    void commitQueuedNoteOn (Instrument& in, std::uint32_t now)
    {
        if (! timed::queuedNoteOnDue (in.scheduler, now))
            return;

        const auto note = in.scheduler.queuedNote();

        // Breath play drops a note-on when the breath has stopped, so none should be left here
        // without breath; should one be, it waits for the breath like the fingering that chose it.
        if (breath::gateClosed (in.breath, in.settings))
        {
            in.log ("Breath: queued note ", note, " waits for breath");
            in.cancelQueuedNoteOn();

            if (note == in.sounding.currentNote() && ! in.sounding.strikes().isSounding (note))
                in.clearSoundingNote();

            return;
        }

        const auto transition = timed::holdTransitionFor (in.sounding, note, now);

        if (transition == timed::HoldTransition::over)
            own::sounding (in).noteHold.endTransition();

        if (transition == timed::HoldTransition::blocks)
        {
            in.log ("NOTE HOLD PROTECTION: Preventing double-trigger during transition");
            in.cancelPendingNoteOff();
        }
        else
        {
            // A committed note-on supersedes a pending release. A release pending for another
            // note (a short tap that is still sounding) goes out now: the new note ends the old
            // one, as on any monophonic instrument. Dropping it would leave that note sounding,
            // since its quick-tap record stands down once the pending slot has changed.
            // A release pending for this very note is superseded by the strike.
            if (in.sounding.pendingNoteOff() != -1 && in.sounding.pendingNoteOff() != note)
                releasePendingNoteOff (in, now);
            else
                own::sounding (in).emptyPendingSlot();

            if (timed::queuedNoteSuperseded (in.sounding, in.settings, note))
                in.log ("Dropping queued note ", note, ": note ", in.sounding.currentNote(), " is already sounding");
            else if (in.settings.midiActive && note != -1)
                strikeQueuedNote (in, note);
        }

        in.cancelQueuedNoteOn();
    }

    void watchForStuckNote (Instrument& in, std::uint32_t now)
    {
        if (! timed::stuckWatchSeesUnprotectedNote (in.sounding, in.heldKeys, in.settings))
        {
            own::scheduler (in).stopStuckCheck();

            if (in.sounding.anyHoldHasNote())
                own::scheduler (in).recordActivity (now);

            return;
        }

        if (! in.scheduler.stuckCheckRunning())
        {
            own::scheduler (in).startStuckCheck (now);
            in.log ("All keys released, starting stuck note detection timer");

            if (timed::missingNoteOffNeeded (in.sounding))
            {
                const auto delay = timed::offDelayFor (in.settings.latencyMs);
                scheduleTimedRelease (in, in.sounding.currentNote(), now + static_cast<std::uint32_t> (delay), false);
                in.log ("SAFETY CHECK: Scheduling missing note-off for note ", in.sounding.currentNote(), " in ", delay, "ms");
            }

            return;
        }

        if (! timed::stuckNoteTimedOut (in.scheduler, in.settings, now))
            return;

        in.log ("Stuck note detected after timeout");

        if (in.isHeld (in.sounding.currentNote()))
        {
            in.log ("NOTE HOLD PROTECTION: Preventing release of held note via stuck note detection");
            own::scheduler (in).stopStuckCheck();

            if (in.sounding.noteHold.isOn() && in.sounding.noteHold.note() != in.sounding.currentNote())
            {
                own::sounding (in).noteHold.hold (in.sounding.currentNote(), in.sounding.currentNoteName());
                in.log ("NOTE HOLD MODE: Updated held note to ", in.sounding.noteHold.note());
            }

            return;
        }

        const auto note = in.sounding.currentNote();
        own::sounding (in).endNote (note, 64);
        in.log ("Safety check: releasing stuck note: ", note);
        in.cancelPendingNoteOff();
        own::sounding (in).clearCurrentNote();
        own::scheduler (in).stopStuckCheck();
        in.panel.repaint();
    }

    /** True while the release buffer runs; ends it once latencyMs have passed. */
    bool releaseBufferRunning (Instrument& in, std::uint32_t now)
    {
        if (! in.scheduler.releaseBufferActive())
            return false;

        if (! timed::releaseBufferOver (in.scheduler, in.settings, now))
            return true;

        own::scheduler (in).endReleaseBuffer();
        return false;
    }

    void panic (Instrument& in, std::uint32_t now, std::uint32_t idle)
    {
        in.log ("PANIC BUTTON: Releasing ", in.sounding.trackedNotes().size(), " stuck notes after ", idle, "ms of inactivity");

        in.silenceEverything (SilenceReason::panic);
        own::scheduler (in).recordActivity (now);
    }

    void checkActivityAndPanic (Instrument& in, std::uint32_t now)
    {
        switch (timed::silenceAt (in.sounding, in.scheduler, in.heldKeys, in.settings, now))
        {
            case timed::Silence::playing:
                own::scheduler (in).recordActivity (now);
                break;
            case timed::Silence::waits:
                break;
            case timed::Silence::panics:
                panic (in, now, now - in.scheduler.lastActivityTime());
                break;
        }
    }

    int intervalUntilDue (const Instrument& in, int wanted)
    {
        return timed::intervalUntilDue (in.scheduler, in.sounding, in.breath, in.resolver, in.settings, wanted, in.now());
    }

    /** The first tick after next that may be heard, when the ticks up to it are quiet ones (see
        timed::firstAudibleTickAfterQuietOnes). */
    std::optional<std::uint32_t> firstAudibleTickAfterQuietOnes (const Instrument& in, std::uint32_t next)
    {
        if (! timed::anyPlayingKeyHeld (in.heldKeys, in.groups))
            return std::nullopt;

        const timed::HeldChordOutlook chord { in.heldChordSettled(), in.nextNoteDisplayChange() };
        return timed::firstAudibleTickAfterQuietOnes (next, chord, in.scheduler, in.sounding, in.breath, in.resolver, in.settings);
    }

    /** Owes the ticks from next on and lets the timer sleep until the first that may be heard. */
    void sleepThroughQuietTicks (Instrument& in, std::uint32_t next, std::uint32_t audible)
    {
        own::scheduler (in).oweQuietTicks (next, audible, timed::tickIntervalMs);
        in.panel.startTimer (static_cast<int> (waitUntil (audible, in.clock.nowMs())));
    }

    /** Arms the timer for a tick interval ms from now, and every 2 ms after it while keys are
        held. Those of the ticks nobody hears are owed instead: the timer sleeps until the first
        that may be heard, and they run when it wakes (or when an event comes first). */
    void armTickAfter (Instrument& in, std::uint32_t now, int interval)
    {
        own::scheduler (in).forgiveQuietTicks();

        if (! in.heldKeys.activeKeys().empty())
        {
            const auto next = now + static_cast<std::uint32_t> (interval);

            if (auto audible = firstAudibleTickAfterQuietOnes (in, next))
            {
                sleepThroughQuietTicks (in, next, *audible);
                return;
            }
        }

        in.panel.startTimer (interval);
    }

    /** While keys are held the chord is re-evaluated every 2 ms, sooner when something falls
        due. Otherwise the next tick comes when something falls due, and with nothing due the
        scheduler sleeps until a key, a control or a device wakes it. */
    void armNextTick (Instrument& in, std::uint32_t now)
    {
        if (! in.heldKeys.activeKeys().empty())
        {
            armTickAfter (in, now, intervalUntilDue (in, timed::tickIntervalMs));
            return;
        }

        own::scheduler (in).forgiveQuietTicks();

        if (auto due = timed::nextDueWithoutKeys (in.scheduler, in.sounding, in.breath, in.resolver, in.settings, now, in.nextNoteDisplayChange()))
        {
            in.panel.startTimer (static_cast<int> (std::min<std::uint32_t> (waitUntil (*due, now), 60'000)));
            return;
        }

        in.panel.stopTimer();
        own::scheduler (in).fallAsleep();
    }

    /** A release displaced from the pending slot that is still owed moves to the planned releases. */
    void keepPendingRelease (Instrument& in, const PendingRelease& displaced)
    {
        if (! timed::displacedReleaseStillOwed (in.sounding, displaced))
            return;

        own::sounding (in).planRelease ({ displaced.note, displaced.dueTime, false, displaced.ticket });
        in.log ("Keeping scheduled note-off for note ", displaced.note);
    }

    /** One tick's work, at tickTime. */
    void runTick (Instrument& in, std::uint32_t tickTime)
    {
        in.refreshNoteDisplay();
        processScheduledNoteOffs (in, tickTime);
        validateHighLatencyNote (in, tickTime);
        closeExpiredFingeringWindow (in, tickTime);
        processPendingNoteOff (in, tickTime);
        commitQueuedNoteOn (in, tickTime);
        watchForStuckNote (in, tickTime);

        if (! releaseBufferRunning (in, tickTime))
        {
            checkActivityAndPanic (in, tickTime);
            in.processCurrentKeys();
        }
    }
}

//==============================================================================
void Instrument::timerCallback()
{
    LogBatch batch (logSink);

    // The timer may have woken for a waiting breath level alone: that is no tick.
    if (breathPipelineState.timerFired())
        return;

    runQuietTicksDue();

    // This tick supersedes whatever the sleep still owed.
    schedulerState.forgiveQuietTicks();

    const auto tickTime = now();
    runTick (*this, tickTime);
    armNextTick (*this, tickTime);
}

void Instrument::reviewQuietSleep()
{
    const auto next = scheduler.nextQuietTick();

    if (! next)
        return;

    // The event may have changed when the first tick that may be heard comes (a release, a new
    // window, a note of its own): the sleep is planned again from the same grid.
    const auto audible = firstAudibleTickAfterQuietOnes (*this, *next);

    if (audible && *audible == scheduler.quietTicksEnd())
        return;

    if (audible)
    {
        sleepThroughQuietTicks (*this, *next, *audible);
        return;
    }

    // The tick at next may be heard now: it runs live, or a note event due before it does, as
    // the tick before next would have armed the timer.
    const auto wake = timed::tickOrEarlierNoteEvent (*next, scheduler, sounding, breath, resolver, settings);
    schedulerState.forgiveQuietTicks();
    panel.startTimer (static_cast<int> (waitUntil (wake, clock.nowMs())));
}

void Instrument::runQuietTicksDue()
{
    const auto realNow = clock.nowMs();

    while (auto tickTime = schedulerState.takeQuietTickDueBy (realNow))
    {
        schedulerState.beginQuietTick (*tickTime);
        runTick (*this, *tickTime);
        schedulerState.endQuietTick();
    }
}

void Instrument::queueNoteOn (int note, int delayMs)
{
    schedulerState.queueNoteOn (note, now() + static_cast<std::uint32_t> (delayMs), settings.latencyMs);
}

void Instrument::cancelQueuedNoteOn()
{
    schedulerState.cancelQueuedNoteOn();
}

void Instrument::schedulePendingNoteOff (int note, std::uint32_t dueTime)
{
    const auto displaced = soundingState.replacePendingRelease (note, dueTime);

    if (displaced.note != note)
        keepPendingRelease (*this, displaced);
}

void Instrument::cancelPendingNoteOff()
{
    keepPendingRelease (*this, soundingState.emptyPendingSlot());
}

void Instrument::restartScheduler (int intervalMs)
{
    // A sleep is no silence in the playing: the panic must not take it for one.
    if (schedulerState.wakeUp())
        schedulerState.recordActivity (now());

    schedulerState.timerStartedNow();
    panel.stopTimer();
    armTickAfter (*this, now(), intervalUntilDue (*this, intervalMs));
}

void Instrument::wakeScheduler()
{
    if (scheduler.timerStarted())
        restartScheduler (1);
}

int Instrument::checkIntervalFor (int latency)
{
    return timed::checkIntervalFor (latency);
}

int Instrument::offDelayFor (int latency)
{
    return timed::offDelayFor (latency);
}

} // namespace quill
