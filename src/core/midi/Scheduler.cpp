// The note scheduler: one timer tick commits due note-offs and the queued note-on, watches for
// stuck notes, runs the panic after a long silence, and hands control back to the resolver.
// All times are readings of the wrapping 32-bit millisecond counter; every comparison below is
// either an unsigned difference or a signed view of one, so a wrap of the counter is harmless.

#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"
#include "core/fingering/FingeringRules.h"

#include <algorithm>
#include <optional>
#include <string>

namespace quill
{

namespace
{
    constexpr int tickIntervalMs = 2;
    constexpr std::uint32_t holdTransitionWindowMs = 299;
    constexpr std::uint32_t highLatencyReleaseDelayMs = 120;
    constexpr std::uint32_t panicMinimumIdleMs = 1999;
    constexpr std::uint32_t panicMaximumIdleMs = 59999;
    /** The longest sleep through the quiet ticks of a settled chord. */
    constexpr std::uint32_t settledSleepMaxMs = 100;

    /** True when due lies after now (the counter may have wrapped in between). */
    bool isLaterThan (std::uint32_t due, std::uint32_t now)
    {
        return static_cast<std::int32_t> (due - now) > 0;
    }

    /** Velocity of a committed note: three notes always go out softer; under breath play the
        others take the onset's velocity. */
    int commitVelocityFor (const Instrument& in, int note)
    {
        return fingering::velocityFor (in.fingeringMap(), note, breath::queuedNoteVelocity (in.breath, in.settings));
    }

    /** A release planned before its note was struck again belongs to the earlier strike: the
        note sounding now is a new one, with release paths of its own. */
    bool struckAgain (Instrument& in, int note, StrikeLedger::Serial ticket)
    {
        if (! in.sounding.strikes().struckSince (note, ticket))
            return false;

        in.log ("Skipping note-off for note ", note, ": struck again since it was scheduled");
        return true;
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

            // A quick-tap release only stands while its note is still the pending one and no
            // hold has started since: otherwise the note has been dealt with elsewhere.
            if (record.quickTap && (in.sounding.pendingNoteOff() != record.note || in.sounding.anyHoldOn()))
                continue;

            if (! in.sounding.isTracked (record.note))
                continue;

            if (struckAgain (in, record.note, record.ticket))
                continue;

            if (in.isHeld (record.note))
            {
                logHoldProtection (in, record.note);
                continue;
            }

            in.log ("Processing tracked note-off for note ", record.note);
            in.sendNoteOff (record.note);

            // The note may have been decided again after this release was planned (pressed again,
            // its note-on still queued): that decision is newer than the release and stands.
            if (record.note == in.sounding.currentNote() && ! in.scheduler.isQueued (record.note))
                own::sounding (in).currentNoteReleased();
        }
    }

    //==============================================================================
    // Each timed rule below says when it next falls due (nothing: it cannot fire before
    // something else changes), so that a scheduler with no key held sleeps until then.

    /** High-latency release: at latencies above 30 ms a note left sounding without keys, hold
        or pending release gets one 120 ms on, once 8 latencies have passed since its strike. */
    bool highLatencyReleaseWatches (const Instrument& in)
    {
        return in.settings.latencyMs > 30
            && in.sounding.noteSounding()
            && in.sounding.currentNote() != -1
            && in.sounding.pendingNoteOff() == -1
            && ! in.sounding.anyHoldOn();
    }

    std::uint32_t highLatencyWaitFor (int latency) { return 8 * static_cast<std::uint32_t> (latency); }

    std::optional<std::uint32_t> highLatencyReleaseDue (const Instrument& in)
    {
        if (! highLatencyReleaseWatches (in))
            return std::nullopt;

        return in.sounding.lastNoteOnTime() + highLatencyWaitFor (in.settings.latencyMs) + 1;
    }

    void validateHighLatencyNote (Instrument& in, std::uint32_t now)
    {
        if (highLatencyReleaseWatches (in)
            && in.heldKeys.activeKeys().empty()
            && now - in.sounding.lastNoteOnTime() > highLatencyWaitFor (in.settings.latencyMs))
        {
            in.log ("HIGH LATENCY VALIDATION: Scheduling emergency note-off for note ", in.sounding.currentNote());
            in.schedulePendingNoteOff (in.sounding.currentNote(), now + highLatencyReleaseDelayMs);
        }
    }

    /** The fingering window closes latencyMs after it opened. */
    std::optional<std::uint32_t> fingeringWindowDue (const Instrument& in)
    {
        if (! in.resolver.dynamicWindowActive())
            return std::nullopt;

        return in.resolver.dynamicWindowStart() + static_cast<std::uint32_t> (in.settings.latencyMs);
    }

    void closeExpiredFingeringWindow (Instrument& in, std::uint32_t now)
    {
        if (const auto due = fingeringWindowDue (in); due && ! isLaterThan (*due, now))
            in.processCurrentKeys();
    }

    /** Sends (or, for a held note, withholds) the pending note-off and empties the slot. */
    void releasePendingNoteOff (Instrument& in, std::uint32_t now)
    {
        const auto note = in.sounding.pendingNoteOff();

        if (in.isHeld (note))
        {
            logHoldProtection (in, note);
        }
        else if (in.settings.midiActive && ! struckAgain (in, note, in.sounding.pendingNoteOffTicket()))
        {
            in.sendNoteOff (note);
            in.log ("Fixed-latency note off: ", note);
            own::scheduler (in).recordActivity (now);

            if (note == in.sounding.currentNote())
                own::sounding (in).setNoteSounding (false);
        }

        // The slot's own release has been dealt with: nothing of it is kept.
        own::sounding (in).emptyPendingSlot();
    }

    void processPendingNoteOff (Instrument& in, std::uint32_t now)
    {
        if (in.sounding.pendingNoteOff() != -1 && ! isLaterThan (in.sounding.pendingNoteOffTime(), now))
            releasePendingNoteOff (in, now);
    }

    /** Adds a timed release: the pending slot and a record in scheduledNoteOffs, due together. */
    void scheduleTimedRelease (Instrument& in, int note, std::uint32_t due, bool quickTap)
    {
        in.schedulePendingNoteOff (note, due);
        own::sounding (in).planRelease ({ note, due, quickTap, in.sounding.strikes().ticket() });
    }

    /** A legato move under the note hold keeps the scheduler from striking the held or current
        note again for a short while; once the window has passed it closes. */
    bool blockedByHoldTransition (Instrument& in, int note, std::uint32_t now)
    {
        if (! (in.sounding.noteHold.transitionActive() && in.sounding.noteHold.isOn()))
            return false;

        if (now - in.sounding.noteHold.transitionTime() > holdTransitionWindowMs)
        {
            own::sounding (in).noteHold.endTransition();
            return false;
        }

        return note == in.sounding.noteHold.note() || note == in.sounding.currentNote();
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

        // The keys were let go before the note even sounded: give it a short life. The
        // same holds when the resolver has already released the note while it waited
        // (its keys let go, with an octave or mode key or the next fingering's keys
        // already down, or a hold on): no rule would end it. Controls that end the
        // current note take its queued note-on with it, so this is the keys' doing.
        const bool keysAlreadyUp = in.heldKeys.activeKeys().empty() && ! in.sounding.anyHoldOn();
        const bool releasedWhileQueued = in.sounding.currentNote() == -1 && ! in.isHeld (note);

        if (keysAlreadyUp || releasedWhileQueued)
        {
            const auto t2 = in.now();
            const auto delay = Instrument::offDelayFor (in.settings.latencyMs);
            // A quick-tap record stands down once the pending slot changes; the record of
            // a note nothing else tracks must not, so it is kept as a plain timed release.
            scheduleTimedRelease (in, note, t2 + static_cast<std::uint32_t> (delay), keysAlreadyUp);
            in.log ("Quick-tap detected: Scheduling note-off in ", delay, "ms");
        }
    }

    void commitQueuedNoteOn (Instrument& in, std::uint32_t now)
    {
        if (! in.scheduler.hasQueuedNoteOn() || isLaterThan (in.scheduler.queuedNoteOnTime(), now))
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

        if (blockedByHoldTransition (in, note, now))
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

            if (in.settings.midiActive && note != -1 && in.sounding.currentNote() != -1 && in.sounding.currentNote() != note)
            {
                // The resolver has already moved on to another sounding note (an octave-shift
                // legato sends its note at once). Striking this one now would cut that note and
                // leave this one sounding with nothing that knows about it.
                in.log ("Dropping queued note ", note, ": note ", in.sounding.currentNote(), " is already sounding");
            }
            else if (in.settings.midiActive && note != -1)
            {
                strikeQueuedNote (in, note);
            }
        }

        in.cancelQueuedNoteOn();
    }

    /** The current note protected by holds: some hold is on and every hold that is on keeps it. */
    bool currentNoteIsKeptByHolds (const Instrument& in)
    {
        if (! in.sounding.anyHoldOn())
            return false;

        return (! in.sounding.noteHold.isOn() || in.sounding.currentNote() == in.sounding.noteHold.note())
            && (! in.sounding.qHold.isOn() || in.sounding.currentNote() == in.sounding.qHold.note());
    }

    /** The stuck-note watch gives the current note 2 latencies and 500 ms without keys. */
    std::uint32_t stuckNoteTimeoutFor (int latency) { return 2 * static_cast<std::uint32_t> (latency) + 500; }

    std::optional<std::uint32_t> stuckNoteWatchDue (const Instrument& in)
    {
        if (! in.scheduler.stuckCheckRunning())
            return std::nullopt;

        return in.scheduler.stuckCheckStart() + stuckNoteTimeoutFor (in.settings.latencyMs) + 1;
    }

    void watchForStuckNote (Instrument& in, std::uint32_t now)
    {
        const bool unprotected = in.sounding.currentNote() != -1
                              && in.heldKeys.activeKeys().empty()
                              && in.settings.midiActive
                              && ! currentNoteIsKeptByHolds (in);

        if (! unprotected)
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

            if (in.sounding.pendingNoteOff() == -1 && ! in.isHeld (in.sounding.currentNote()))
            {
                const auto delay = Instrument::offDelayFor (in.settings.latencyMs);
                scheduleTimedRelease (in, in.sounding.currentNote(), now + static_cast<std::uint32_t> (delay), false);
                in.log ("SAFETY CHECK: Scheduling missing note-off for note ", in.sounding.currentNote(), " in ", delay, "ms");
            }

            return;
        }

        if (now - in.scheduler.stuckCheckStart() <= stuckNoteTimeoutFor (in.settings.latencyMs))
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

    /** The release buffer ends latencyMs after it started. */
    std::optional<std::uint32_t> releaseBufferEnd (const Instrument& in)
    {
        if (! in.scheduler.releaseBufferActive())
            return std::nullopt;

        return in.scheduler.releaseBufferStart() + static_cast<std::uint32_t> (in.settings.latencyMs);
    }

    /** True while the release buffer runs; ends it once latencyMs have passed. */
    bool releaseBufferRunning (Instrument& in, std::uint32_t now)
    {
        if (! in.scheduler.releaseBufferActive())
            return false;

        if (now - in.scheduler.releaseBufferStart() < static_cast<std::uint32_t> (in.settings.latencyMs))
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

    /** A hold keeps its note through a silence, unless other notes sound beside it. */
    bool holdsKeepThroughSilence (const Instrument& in)
    {
        return in.sounding.anyHoldOn() && ! (in.sounding.trackedNotes().size() >= 2 && in.sounding.anyHoldHasNote());
    }

    /** The panic answers a silence of more than 7 latencies and 500 ms (two seconds at least),
        up to a minute; after a longer gap (the machine slept, the thread was blocked) it stays
        quiet. It can fire only while notes are tracked and no hold keeps them. */
    bool panicMayFire (const Instrument& in)
    {
        return ! in.sounding.trackedNotes().empty() && ! holdsKeepThroughSilence (in);
    }

    std::uint32_t panicFloorFor (int latency) { return 7 * static_cast<std::uint32_t> (latency) + 500; }

    std::optional<std::uint32_t> panicDue (const Instrument& in, std::uint32_t now)
    {
        const auto idleSince = in.scheduler.lastActivityTime();

        if (! panicMayFire (in) || now - idleSince > panicMaximumIdleMs)
            return std::nullopt;

        return idleSince + std::max (panicMinimumIdleMs, panicFloorFor (in.settings.latencyMs)) + 1;
    }

    void checkActivityAndPanic (Instrument& in, std::uint32_t now)
    {
        const auto idle = now - in.scheduler.lastActivityTime();

        if (! in.heldKeys.activeKeys().empty() || idle <= panicMinimumIdleMs || in.sounding.trackedNotes().empty())
        {
            own::scheduler (in).recordActivity (now);
            return;
        }

        if (holdsKeepThroughSilence (in))
            return;

        if (idle <= panicMaximumIdleMs && idle > panicFloorFor (in.settings.latencyMs))
            panic (in, now, idle);
    }

    /** The earliest of a set of due times on the wrapping counter. */
    struct Earliest
    {
        std::optional<std::uint32_t> time;

        void consider (std::uint32_t due)
        {
            if (! time || static_cast<std::int32_t> (due - *time) < 0)
                time = due;
        }
    };

    /** The queued note-on and every timed release: what must go out on time. */
    Earliest earliestNoteEvent (const Instrument& in)
    {
        Earliest earliest;

        if (in.scheduler.hasQueuedNoteOn())
            earliest.consider (in.scheduler.queuedNoteOnTime());

        // The quick-tap, missing note-off, legato and staccato releases: each waits in the
        // pending slot or among the planned releases with its own due time.
        if (in.sounding.pendingNoteOff() != -1)
            earliest.consider (in.sounding.pendingNoteOffTime());

        for (const auto& record : in.sounding.scheduledNoteOffs())
            earliest.consider (record.dueTime);

        // A breath waiting for the fingering window strikes the note it decides when it closes.
        if (in.breath.onsetWaitsForWindow())
            if (const auto due = fingeringWindowDue (in))
                earliest.consider (*due);

        return earliest;
    }

    /** Milliseconds from now until due, at least 1. */
    std::uint32_t waitUntil (std::uint32_t due, std::uint32_t now)
    {
        return isLaterThan (due, now) ? due - now : 1u;
    }

    /** The wanted interval, shortened so that the next tick comes no later than the first timed
        event that falls due: a key press asks for its tick one latency on, and must not hold back
        a queued note-on or a release that is due before then. */
    int intervalUntilDue (const Instrument& in, int wanted)
    {
        auto interval = static_cast<std::uint32_t> (std::max (wanted, 1));

        if (const auto due = earliestNoteEvent (in).time)
            interval = std::min (interval, waitUntil (*due, in.now()));

        return static_cast<int> (interval);
    }

    /** The earliest time at which a tick has something to do while no key is held, if any:
        each timed rule says when it falls due. */
    std::optional<std::uint32_t> nextDueWithoutKeys (const Instrument& in, std::uint32_t now)
    {
        auto next = earliestNoteEvent (in);
        auto consider = [&next] (const std::optional<std::uint32_t>& due)
        {
            if (due)
                next.consider (*due);
        };

        consider (releaseBufferEnd (in));
        consider (fingeringWindowDue (in));
        consider (stuckNoteWatchDue (in));
        consider (highLatencyReleaseDue (in));
        consider (panicDue (in, now));
        consider (in.nextNoteDisplayChange());

        return next.time;
    }

    /** The first tick of the grid that starts at first (one every tickIntervalMs) at or after due. */
    std::uint32_t gridTickAtOrAfter (std::uint32_t first, std::uint32_t due)
    {
        if (! isLaterThan (due, first))
            return first;

        const auto steps = (due - first + tickIntervalMs - 1) / tickIntervalMs;
        return first + steps * tickIntervalMs;
    }

    /** When the tick at next and those after it can only re-evaluate a held chord whose window
        is still open (or about to open), or a settled chord, nothing they do is heard until the
        window closes (a settled chord's closings included) or something else falls due: that
        first tick which may be heard, later than next. Nothing when the tick at next itself may
        be heard. */
    std::optional<std::uint32_t> firstAudibleTickAfterQuietOnes (const Instrument& in, std::uint32_t next)
    {
        const auto& keys = in.heldKeys.activeKeys();

        // Without a playing key the chord is empty, and every tick applies the no-chord rule.
        if (std::none_of (keys.begin(), keys.end(), [&in] (const KeyName& key) { return in.groups.isPlayingKey (key); }))
            return std::nullopt;

        const auto latency = static_cast<std::uint32_t> (in.settings.latencyMs);
        Earliest audible;

        if (auto display = in.nextNoteDisplayChange())
            audible.consider (*display);

        // The end of the release buffer resumes the chord's re-evaluation: may be heard.
        if (const auto bufferEnd = releaseBufferEnd (in))
            audible.consider (*bufferEnd);

        // The window closes at its first tick latencyMs after it opened; without one, the tick at
        // next opens it. The closings of a settled chord only hold its note again, so the sleep
        // goes on through them too, for at most settledSleepMaxMs: the ticks it owes run before
        // the next event, which must not wait long behind them.
        if (in.heldChordSettled())
            audible.consider (next + settledSleepMaxMs);
        else
            audible.consider ((in.resolver.dynamicWindowActive() ? in.resolver.dynamicWindowStart() : next) + latency);

        auto tick = gridTickAtOrAfter (next, *audible.time);

        // A note event has a tick of its own at its due time, on the grid or not.
        if (const auto due = earliestNoteEvent (in).time; due && isLaterThan (tick, *due))
            tick = *due;

        if (! isLaterThan (tick, next))
            return std::nullopt;

        return tick;
    }

    /** Owes the ticks from next on and lets the timer sleep until the first that may be heard. */
    void sleepThroughQuietTicks (Instrument& in, std::uint32_t next, std::uint32_t audible)
    {
        own::scheduler (in).oweQuietTicks (next, audible, tickIntervalMs);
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
            armTickAfter (in, now, intervalUntilDue (in, tickIntervalMs));
            return;
        }

        own::scheduler (in).forgiveQuietTicks();

        if (auto due = nextDueWithoutKeys (in, now))
        {
            in.panel.startTimer (static_cast<int> (std::min<std::uint32_t> (waitUntil (*due, now), 60'000)));
            return;
        }

        in.panel.stopTimer();
        own::scheduler (in).fallAsleep();
    }

    /** The pending slot holds one release, and other paths empty it or give it to another note.
        When its note still sounds from the strike the release was meant for, the release is not
        theirs to drop: it moves to the scheduled note-offs, due when it was due. */
    void keepPendingRelease (Instrument& in, const PendingRelease& displaced)
    {
        const auto note = displaced.note;

        if (note == -1
            || ! in.sounding.strikes().isSounding (note)
            || in.sounding.strikes().struckSince (note, displaced.ticket)
            || in.isHeld (note))
            return;

        own::sounding (in).planRelease ({ note, displaced.dueTime, false, displaced.ticket });
        in.log ("Keeping scheduled note-off for note ", note);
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
    auto wake = *next;

    if (const auto due = earliestNoteEvent (*this).time; due && isLaterThan (wake, *due))
        wake = *due;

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
    if (latency < 20)
        return 1;

    return latency <= 30 ? 2 : 1;
}

int Instrument::offDelayFor (int latency)
{
    if (latency <= 30)
        return 3 * latency;

    // Above 30 ms the factor falls from 3 towards 1, so long latencies do not stretch a tap.
    const float factor = std::max (1.0f, 3.0f + static_cast<float> (latency - 30) / -10.0f);
    return static_cast<int> (static_cast<float> (latency) * factor);
}

} // namespace quill
