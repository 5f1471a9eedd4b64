// The note scheduler: one timer tick commits due note-offs and the queued note-on, watches for
// stuck notes, runs the panic after a long silence, and hands control back to the resolver.
// All times are readings of the wrapping 32-bit millisecond counter; every comparison below is
// either an unsigned difference or a signed view of one, so a wrap of the counter is harmless.

#include "../Instrument.h"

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

    /** True when due lies after now (the counter may have wrapped in between). */
    bool isLaterThan (std::uint32_t due, std::uint32_t now)
    {
        return static_cast<std::int32_t> (due - now) > 0;
    }

    bool anyHoldOn (const Instrument& in)
    {
        return in.noteHoldMode || in.qHoldActive;
    }

    /** Some hold that is on actually keeps a note. */
    bool anyHoldHasNote (const Instrument& in)
    {
        return (in.noteHoldMode && in.heldNote != -1) || (in.qHoldActive && in.qHoldNote != -1);
    }

    /** Velocity of a committed note: three notes always go out softer. */
    int commitVelocityFor (const Instrument& in, int note)
    {
        return (note == 61 || note == 64 || note == 73) ? 60 : in.velocity;
    }

    /** A release planned before its note was struck again belongs to the earlier strike: the
        note sounding now is a new one, with release paths of its own. */
    bool struckAgain (Instrument& in, int note, StrikeLedger::Serial ticket)
    {
        if (! in.strikes.struckSince (note, ticket))
            return false;

        in.log ("Skipping note-off for note " + std::to_string (note) + ": struck again since it was scheduled");
        return true;
    }

    void logHoldProtection (Instrument& in, int note)
    {
        in.log ("NOTE HOLD PROTECTION: Preventing scheduled release of held note " + std::to_string (note));
    }

    void processScheduledNoteOffs (Instrument& in, std::uint32_t now)
    {
        auto& records = in.scheduledNoteOffs;

        for (std::size_t i = 0; i < records.size();)
        {
            const auto record = records[i];

            if (isLaterThan (record.dueTime, now))
            {
                ++i;
                continue;
            }

            records.erase (records.begin() + static_cast<std::ptrdiff_t> (i));

            // A quick-tap release only stands while its note is still the pending one and no
            // hold has started since: otherwise the note has been dealt with elsewhere.
            if (record.quickTap && (in.pendingNoteOff != record.note || in.noteHoldMode || in.qHoldActive))
                continue;

            if (! in.isTracked (record.note))
                continue;

            if (struckAgain (in, record.note, record.ticket))
                continue;

            if (in.isHeld (record.note))
            {
                logHoldProtection (in, record.note);
                continue;
            }

            in.log ("Processing tracked note-off for note " + std::to_string (record.note));
            in.sendNoteOff (record.note);

            if (record.note == in.currentNote)
            {
                in.noteSounding = false;
                in.currentNote = -1;
            }
        }
    }

    void validateHighLatencyNote (Instrument& in, std::uint32_t now)
    {
        const auto latency = static_cast<std::uint32_t> (in.latencyMs);

        if (in.latencyMs > 30
            && in.noteSounding
            && now - in.lastNoteOnTime > 8 * latency
            && in.activeKeys.empty()
            && ! anyHoldOn (in)
            && in.pendingNoteOff == -1
            && in.currentNote != -1)
        {
            in.log ("HIGH LATENCY VALIDATION: Scheduling emergency note-off for note " + std::to_string (in.currentNote));
            in.schedulePendingNoteOff (in.currentNote, now + highLatencyReleaseDelayMs);
        }
    }

    void closeExpiredFingeringWindow (Instrument& in, std::uint32_t now)
    {
        if (in.dynamicWindowActive
            && ! isLaterThan (in.dynamicWindowStart + static_cast<std::uint32_t> (in.latencyMs), now))
            in.processCurrentKeys();
    }

    /** Sends (or, for a held note, withholds) the pending note-off and empties the slot. */
    void releasePendingNoteOff (Instrument& in, std::uint32_t now)
    {
        const auto note = in.pendingNoteOff;

        if (in.isHeld (note))
        {
            logHoldProtection (in, note);
        }
        else if (in.midiActive && ! struckAgain (in, note, in.pendingNoteOffTicket))
        {
            in.sendNoteOff (note);
            in.log ("Fixed-latency note off: " + std::to_string (note));
            in.lastActivityTime = now;

            if (note == in.currentNote)
                in.noteSounding = false;
        }

        // The slot's own release has been dealt with: nothing of it is kept.
        in.pendingNoteOff = -1;
    }

    void processPendingNoteOff (Instrument& in, std::uint32_t now)
    {
        if (in.pendingNoteOff != -1 && ! isLaterThan (in.pendingNoteOffTime, now))
            releasePendingNoteOff (in, now);
    }

    /** Adds a timed release: the pending slot and a record in scheduledNoteOffs, due together. */
    void scheduleTimedRelease (Instrument& in, int note, std::uint32_t due, bool quickTap)
    {
        in.schedulePendingNoteOff (note, due);
        in.scheduledNoteOffs.push_back ({ note, due, quickTap, in.strikes.ticket() });
    }

    void commitQueuedNoteOn (Instrument& in, std::uint32_t now)
    {
        if (! in.noteOnQueued || isLaterThan (in.queuedNoteOnTime, now))
            return;

        const auto note = in.queuedNote;

        const bool blockedByHoldTransition = [&]
        {
            if (! (in.holdTransitionActive && in.noteHoldMode))
                return false;

            if (now - in.holdTransitionTime > holdTransitionWindowMs)
            {
                in.holdTransitionActive = false;
                return false;
            }

            return note == in.heldNote || note == in.currentNote;
        }();

        if (blockedByHoldTransition)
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
            if (in.pendingNoteOff != -1 && in.pendingNoteOff != note)
                releasePendingNoteOff (in, now);
            else
                in.pendingNoteOff = -1;

            if (in.midiActive && note != -1 && in.currentNote != -1 && in.currentNote != note)
            {
                // The resolver has already moved on to another sounding note (an octave-shift
                // legato sends its note at once). Striking this one now would cut that note and
                // leave this one sounding with nothing that knows about it.
                in.log ("Dropping queued note " + std::to_string (note) + ": note "
                        + std::to_string (in.currentNote) + " is already sounding");
            }
            else if (in.midiActive && note != -1)
            {
                if (note == 68 || note == 80)
                    in.log ("SENDING G# MIDI note: " + std::to_string (note));

                if (in.noteHoldMode && (in.heldNote == -1 || in.heldNote != in.currentNote))
                    in.log ("NOTE HOLD MODE: Allowing queued note retrigger as part of hold mode transition");

                const auto noteVelocity = commitVelocityFor (in, note);

                if (in.sendNoteOn (note, noteVelocity))
                    in.log ("Fixed-latency note on (commit-once-queued): " + std::to_string (note)
                            + " (velocity: " + std::to_string (noteVelocity) + ")");

                // A note-on refused by the duplicate guard still counts as committed, so that
                // its release is scheduled like any other.
                const auto t = in.now();
                in.noteSounding = true;
                in.lastNoteOnTime = t;
                in.lastActivityTime = t;
                in.trackNote (note);

                // The keys were let go before the note even sounded: give it a short life. The
                // same holds when the resolver has already released the note while it waited
                // (only an octave or mode key still down, or a hold on): no rule would end it.
                const bool keysAlreadyUp = in.activeKeys.empty() && ! anyHoldOn (in);
                const bool releasedWhileQueued = in.currentNote == -1 && ! in.isHeld (note);

                if (keysAlreadyUp || releasedWhileQueued)
                {
                    const auto t2 = in.now();
                    const auto delay = Instrument::offDelayFor (in.latencyMs);
                    // A quick-tap record stands down once the pending slot changes; the record of
                    // a note nothing else tracks must not, so it is kept as a plain timed release.
                    scheduleTimedRelease (in, note, t2 + static_cast<std::uint32_t> (delay), keysAlreadyUp);
                    in.log ("Quick-tap detected: Scheduling note-off in " + std::to_string (delay) + "ms");
                }
            }
        }

        in.cancelQueuedNoteOn();
    }

    /** The current note protected by holds: some hold is on and every hold that is on keeps it. */
    bool currentNoteIsKeptByHolds (const Instrument& in)
    {
        if (! anyHoldOn (in))
            return false;

        return (! in.noteHoldMode || in.currentNote == in.heldNote)
            && (! in.qHoldActive || in.currentNote == in.qHoldNote);
    }

    void watchForStuckNote (Instrument& in, std::uint32_t now)
    {
        const bool unprotected = in.currentNote != -1
                              && in.activeKeys.empty()
                              && in.midiActive
                              && ! currentNoteIsKeptByHolds (in);

        if (! unprotected)
        {
            in.stuckCheckRunning = false;

            if (anyHoldHasNote (in))
                in.lastActivityTime = now;

            return;
        }

        if (! in.stuckCheckRunning)
        {
            in.stuckCheckStart = now;
            in.stuckCheckRunning = true;
            in.log ("All keys released, starting stuck note detection timer");

            if (in.pendingNoteOff == -1 && ! in.isHeld (in.currentNote))
            {
                const auto delay = Instrument::offDelayFor (in.latencyMs);
                scheduleTimedRelease (in, in.currentNote, now + static_cast<std::uint32_t> (delay), false);
                in.log ("SAFETY CHECK: Scheduling missing note-off for note " + std::to_string (in.currentNote)
                        + " in " + std::to_string (delay) + "ms");
            }

            return;
        }

        const auto timeout = 2 * static_cast<std::uint32_t> (in.latencyMs) + 500;

        if (now - in.stuckCheckStart <= timeout)
            return;

        in.log ("Stuck note detected after timeout");

        if (in.isHeld (in.currentNote))
        {
            in.log ("NOTE HOLD PROTECTION: Preventing release of held note via stuck note detection");
            in.stuckCheckRunning = false;

            if (in.noteHoldMode && in.heldNote != in.currentNote)
            {
                in.heldNote = in.currentNote;
                in.heldNoteName = in.currentNoteName;
                in.log ("NOTE HOLD MODE: Updated held note to " + std::to_string (in.heldNote));
            }

            return;
        }

        const auto note = in.currentNote;
        in.sendDirectNoteOff (note, 64);
        in.log ("Safety check: releasing stuck note: " + std::to_string (note));
        in.cancelPendingNoteOff();
        in.currentNote = -1;
        in.currentNoteName.clear();
        in.stuckCheckRunning = false;
        in.panel.repaint();
    }

    /** True while the release buffer runs; ends it once latencyMs have passed. */
    bool releaseBufferRunning (Instrument& in, std::uint32_t now)
    {
        if (! in.releaseBufferActive)
            return false;

        if (now - in.releaseBufferStart < static_cast<std::uint32_t> (in.latencyMs))
            return true;

        in.releaseBufferActive = false;
        return false;
    }

    /** Keeps only the held note in the tracked list and makes it the current note again. */
    void keepOnlyHeldNote (Instrument& in, int note, const std::string& name)
    {
        auto& tracked = in.trackedNotes;
        tracked.erase (std::remove_if (tracked.begin(), tracked.end(), [note] (int n) { return n != note; }),
                       tracked.end());

        if (in.currentNote != note)
        {
            in.currentNote = note;
            in.currentNoteName = name;
        }

        in.noteSounding = true;
    }

    void panic (Instrument& in, std::uint32_t now, std::uint32_t idle)
    {
        in.log ("PANIC BUTTON: Releasing " + std::to_string (in.trackedNotes.size()) + " stuck notes after "
                + std::to_string (idle) + "ms of inactivity");

        for (auto note : in.trackedNotes)
        {
            if (in.isHeld (note))
            {
                in.log ("PANIC PROTECTION: Preserving held note " + std::to_string (note));
            }
            else
            {
                in.sendDirectNoteOff (note, 64);
                in.log ("Releasing stuck note: " + std::to_string (note));
            }
        }

        in.sendMidiMessage (MidiMessage::controller (1, 123, 0));
        in.cancelPendingNoteOff();

        if (in.noteHoldMode && in.heldNote != -1)
        {
            keepOnlyHeldNote (in, in.heldNote, in.heldNoteName);
        }
        else if (in.qHoldActive && in.qHoldNote != -1)
        {
            keepOnlyHeldNote (in, in.qHoldNote, in.qHoldNoteName);
        }
        else
        {
            in.noteSounding = false;
            in.currentNote = -1;
            in.currentNoteName.clear();
            in.trackedNotes.clear();
        }

        in.lastActivityTime = now;
        in.panel.repaint();
    }

    void checkActivityAndPanic (Instrument& in, std::uint32_t now)
    {
        const auto idle = now - in.lastActivityTime;

        if (! in.activeKeys.empty() || idle <= panicMinimumIdleMs || in.trackedNotes.empty())
        {
            in.lastActivityTime = now;
            return;
        }

        // A hold keeps its note through the silence, unless other notes sound beside it.
        if (anyHoldOn (in) && ! (in.trackedNotes.size() >= 2 && anyHoldHasNote (in)))
            return;

        // The panic answers silences of two seconds up to a minute; after a longer gap (the
        // machine slept, the thread was blocked) it stays quiet.
        const auto panicFloor = 7 * static_cast<std::uint32_t> (in.latencyMs) + 500;

        if (idle <= panicMaximumIdleMs && idle > panicFloor)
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

        if (in.noteOnQueued)
            earliest.consider (in.queuedNoteOnTime);

        if (in.pendingNoteOff != -1)
            earliest.consider (in.pendingNoteOffTime);

        for (const auto& record : in.scheduledNoteOffs)
            earliest.consider (record.dueTime);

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

    /** The earliest time at which a tick has something to do while no key is held, if any. */
    std::optional<std::uint32_t> nextDueWithoutKeys (const Instrument& in, std::uint32_t now)
    {
        auto next = earliestNoteEvent (in);
        const auto latency = static_cast<std::uint32_t> (in.latencyMs);
        auto consider = [&next] (std::uint32_t due) { next.consider (due); };

        if (in.releaseBufferActive)
            consider (in.releaseBufferStart + latency);

        if (in.dynamicWindowActive)
            consider (in.dynamicWindowStart + latency);

        if (in.stuckCheckRunning)
            consider (in.stuckCheckStart + 2 * latency + 501);

        if (in.latencyMs > 30 && in.noteSounding && in.currentNote != -1 && in.pendingNoteOff == -1 && ! anyHoldOn (in))
            consider (in.lastNoteOnTime + 8 * latency + 1);

        // The panic, when it can still fire: tracked notes, no hold keeping them, and a silence
        // that has not yet outgrown its window.
        if (! in.trackedNotes.empty() && ! (anyHoldOn (in) && ! (in.trackedNotes.size() >= 2 && anyHoldHasNote (in))))
        {
            const auto panicAt = in.lastActivityTime + std::max (panicMinimumIdleMs, 7 * latency + 500) + 1;

            if (now - in.lastActivityTime <= panicMaximumIdleMs)
                consider (panicAt);
        }

        if (auto display = in.nextNoteDisplayChange())
            consider (*display);

        return next.time;
    }

    /** While keys are held the chord is re-evaluated every 2 ms, sooner when something falls due.
        Otherwise the next tick comes when something falls due, and with nothing due the
        scheduler sleeps until a key, a control or a device wakes it. */
    void armNextTick (Instrument& in, std::uint32_t now)
    {
        if (! in.activeKeys.empty())
        {
            in.panel.startTimer (intervalUntilDue (in, tickIntervalMs));
            return;
        }

        if (auto due = nextDueWithoutKeys (in, now))
        {
            in.panel.startTimer (static_cast<int> (std::min<std::uint32_t> (waitUntil (*due, now), 60'000)));
            return;
        }

        in.panel.stopTimer();
        in.schedulerTimer.asleep = true;
    }

    /** The pending slot holds one release, and other paths empty it or give it to another note.
        When its note still sounds from the strike the release was meant for, the release is not
        theirs to drop: it moves to the scheduled note-offs, due when it was due. */
    void keepPendingRelease (Instrument& in)
    {
        const auto note = in.pendingNoteOff;

        if (note == -1
            || ! in.strikes.isSounding (note)
            || in.strikes.struckSince (note, in.pendingNoteOffTicket)
            || in.isHeld (note))
            return;

        in.scheduledNoteOffs.push_back ({ note, in.pendingNoteOffTime, false, in.pendingNoteOffTicket });
        in.log ("Keeping scheduled note-off for note " + std::to_string (note));
    }
}

//==============================================================================
void Instrument::timerCallback()
{
    const auto tickTime = now();

    refreshNoteDisplay();
    processScheduledNoteOffs (*this, tickTime);
    validateHighLatencyNote (*this, tickTime);
    closeExpiredFingeringWindow (*this, tickTime);
    processPendingNoteOff (*this, tickTime);
    commitQueuedNoteOn (*this, tickTime);
    watchForStuckNote (*this, tickTime);

    if (! releaseBufferRunning (*this, tickTime))
    {
        checkActivityAndPanic (*this, tickTime);
        processCurrentKeys();
    }

    armNextTick (*this, tickTime);
}

void Instrument::queueNoteOn (int note, int delayMs)
{
    noteOnQueued = true;
    queuedNote = note;
    queuedNoteOnTime = now() + static_cast<std::uint32_t> (delayMs);
}

void Instrument::cancelQueuedNoteOn()
{
    noteOnQueued = false;
    queuedNote = -1;
}

void Instrument::schedulePendingNoteOff (int note, std::uint32_t dueTime)
{
    if (note != pendingNoteOff)
        keepPendingRelease (*this);

    pendingNoteOff = note;
    pendingNoteOffTime = dueTime;
    pendingNoteOffTicket = strikes.ticket();
}

void Instrument::cancelPendingNoteOff()
{
    keepPendingRelease (*this);
    pendingNoteOff = -1;
}

void Instrument::restartScheduler (int intervalMs)
{
    // A sleep is no silence in the playing: the panic must not take it for one.
    if (schedulerTimer.asleep)
    {
        schedulerTimer.asleep = false;
        lastActivityTime = now();
    }

    schedulerTimer.started = true;
    panel.stopTimer();
    panel.startTimer (intervalUntilDue (*this, intervalMs));
}

void Instrument::wakeScheduler()
{
    if (schedulerTimer.started)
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
