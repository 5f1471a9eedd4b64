#pragma once

// The scheduler's timed rules: for each, when it next falls due (nothing: it cannot fire before
// something else changes) and its test of whether it acts at a tick; and from them, when the
// next tick must come. Each reads the owners it needs and changes none: the instrument's tick
// asks them and acts on the answers (what is sent, ended, logged and repainted).
// All times are readings of the wrapping 32-bit millisecond counter; every comparison here is
// either an unsigned difference or a signed view of one, so a wrap of the counter is harmless.

#include "core/Settings.h"
#include "core/breath/BreathState.h"
#include "core/fingering/KeyNames.h"
#include "core/input/HeldKeys.h"
#include "core/midi/NoteScheduler.h"
#include "core/midi/SoundingNotes.h"
#include "core/resolver/ResolverState.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quill::timed
{

/** While keys are held the chord is re-evaluated every tickIntervalMs. */
constexpr int tickIntervalMs = 2;
/** After a legato move under the note hold, the held and current notes are not struck again for this long. */
constexpr std::uint32_t holdTransitionWindowMs = 299;
/** The high-latency release comes this long after the rule sees the note. */
constexpr std::uint32_t highLatencyReleaseDelayMs = 120;
/** The panic answers no silence of this length or shorter... */
constexpr std::uint32_t panicMinimumIdleMs = 1999;
/** ...nor one longer than this (the machine slept, the thread was blocked). */
constexpr std::uint32_t panicMaximumIdleMs = 59999;
/** The longest sleep through the quiet ticks of a settled chord. */
constexpr std::uint32_t settledSleepMaxMs = 100;

/** True when due lies after now (the counter may have wrapped in between). */
inline bool isLaterThan (std::uint32_t due, std::uint32_t now)
{
    return static_cast<std::int32_t> (due - now) > 0;
}

/** Milliseconds from now until due, at least 1. */
inline std::uint32_t waitUntil (std::uint32_t due, std::uint32_t now)
{
    return isLaterThan (due, now) ? due - now : 1u;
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

    void consider (const std::optional<std::uint32_t>& due)
    {
        if (due)
            consider (*due);
    }
};

//==============================================================================
// Quick taps and missing note-offs: a note left without its keys ends offDelayFor (latency) on.

/** Three latencies up to 30 ms; above, the factor falls from 3 towards 1, so long latencies do
    not stretch a tap. */
inline int offDelayFor (int latency)
{
    if (latency <= 30)
        return 3 * latency;

    const float factor = std::max (1.0f, 3.0f + static_cast<float> (latency - 30) / -10.0f);
    return static_cast<int> (static_cast<float> (latency) * factor);
}

/** The interval a key event asks for its tick. */
inline int checkIntervalFor (int latency)
{
    if (latency < 20)
        return 1;

    return latency <= 30 ? 2 : 1;
}

//==============================================================================
// The planned releases (quick taps, missing note-offs, legato and staccato releases): each is
// due at its own time, and at that time it either goes out or stands down.

enum class PlannedReleaseVerdict
{
    sends,       ///< the note-off goes out
    standsDown,  ///< nothing to do: the note was dealt with elsewhere
    struckAgain, ///< the note sounds from a later strike, with release paths of its own
    held,        ///< a hold keeps the note
};

/** A quick-tap release only stands while its note is still the pending one and no hold has
    started since; any release only while its note is tracked and sounds from the strike it was
    planned for, and no hold keeps it. */
inline PlannedReleaseVerdict verdictOn (const ScheduledNoteOff& record, const SoundingNotes& sounding)
{
    if (record.quickTap && (sounding.pendingNoteOff() != record.note || sounding.anyHoldOn()))
        return PlannedReleaseVerdict::standsDown;

    if (! sounding.isTracked (record.note))
        return PlannedReleaseVerdict::standsDown;

    if (sounding.strikes().struckSince (record.note, record.ticket))
        return PlannedReleaseVerdict::struckAgain;

    if (sounding.isHeld (record.note))
        return PlannedReleaseVerdict::held;

    return PlannedReleaseVerdict::sends;
}

//==============================================================================
// The pending release slot: one release, due at its time.

inline bool pendingReleaseDue (const SoundingNotes& sounding, std::uint32_t now)
{
    return sounding.pendingNoteOff() != -1 && ! isLaterThan (sounding.pendingNoteOffTime(), now);
}

enum class PendingReleaseVerdict
{
    sends,       ///< the note-off goes out
    held,        ///< a hold keeps the note
    struckAgain, ///< the note sounds from a later strike
    midiOff,     ///< MIDI is switched off: nothing goes out
};

/** What the pending release does when it goes (at its time, or when a new note-on supersedes it). */
inline PendingReleaseVerdict pendingReleaseVerdict (const SoundingNotes& sounding, const Settings& settings)
{
    const auto note = sounding.pendingNoteOff();

    if (sounding.isHeld (note))
        return PendingReleaseVerdict::held;

    if (! settings.midiActive)
        return PendingReleaseVerdict::midiOff;

    if (sounding.strikes().struckSince (note, sounding.pendingNoteOffTicket()))
        return PendingReleaseVerdict::struckAgain;

    return PendingReleaseVerdict::sends;
}

/** The pending slot holds one release, and other paths empty it or give it to another note. When
    the displaced release's note still sounds from the strike it was meant for and no hold keeps
    it, the release is still owed: it moves to the planned releases, due when it was due. */
inline bool displacedReleaseStillOwed (const SoundingNotes& sounding, const PendingRelease& displaced)
{
    const auto note = displaced.note;

    return note != -1
        && sounding.strikes().isSounding (note)
        && ! sounding.strikes().struckSince (note, displaced.ticket)
        && ! sounding.isHeld (note);
}

//==============================================================================
// High-latency release: at latencies above 30 ms a note left sounding without keys, hold or
// pending release gets one highLatencyReleaseDelayMs on, once 8 latencies have passed since its
// strike.

inline std::uint32_t highLatencyWaitFor (int latency) { return 8 * static_cast<std::uint32_t> (latency); }

inline bool highLatencyReleaseWatches (const SoundingNotes& sounding, const Settings& settings)
{
    return settings.latencyMs > 30
        && sounding.noteSounding()
        && sounding.currentNote() != -1
        && sounding.pendingNoteOff() == -1
        && ! sounding.anyHoldOn();
}

inline std::optional<std::uint32_t> highLatencyReleaseDue (const SoundingNotes& sounding, const Settings& settings)
{
    if (! highLatencyReleaseWatches (sounding, settings))
        return std::nullopt;

    return sounding.lastNoteOnTime() + highLatencyWaitFor (settings.latencyMs) + 1;
}

/** The rule schedules its release at this tick. */
inline bool highLatencyReleaseFalls (const SoundingNotes& sounding, const HeldKeys& keys, const Settings& settings, std::uint32_t now)
{
    return highLatencyReleaseWatches (sounding, settings)
        && keys.activeKeys().empty()
        && now - sounding.lastNoteOnTime() > highLatencyWaitFor (settings.latencyMs);
}

//==============================================================================
// The fingering window closes latencyMs after it opened.

inline std::optional<std::uint32_t> fingeringWindowDue (const ResolverState& resolver, const Settings& settings)
{
    if (! resolver.dynamicWindowActive())
        return std::nullopt;

    return resolver.dynamicWindowStart() + static_cast<std::uint32_t> (settings.latencyMs);
}

inline bool fingeringWindowCloses (const ResolverState& resolver, const Settings& settings, std::uint32_t now)
{
    const auto due = fingeringWindowDue (resolver, settings);
    return due && ! isLaterThan (*due, now);
}

//==============================================================================
// The queued note-on: due at its time.

inline bool queuedNoteOnDue (const NoteScheduler& scheduler, std::uint32_t now)
{
    return scheduler.hasQueuedNoteOn() && ! isLaterThan (scheduler.queuedNoteOnTime(), now);
}

enum class HoldTransition
{
    none,   ///< no transition runs: the note-on goes ahead
    over,   ///< the transition's window has passed: it closes, and the note-on goes ahead
    blocks, ///< the note-on would strike the held or current note again during the transition
};

/** A legato move under the note hold keeps the scheduler from striking the held or current note
    again for holdTransitionWindowMs; once the window has passed it closes. */
inline HoldTransition holdTransitionFor (const SoundingNotes& sounding, int note, std::uint32_t now)
{
    if (! (sounding.noteHold.transitionActive() && sounding.noteHold.isOn()))
        return HoldTransition::none;

    if (now - sounding.noteHold.transitionTime() > holdTransitionWindowMs)
        return HoldTransition::over;

    return note == sounding.noteHold.note() || note == sounding.currentNote() ? HoldTransition::blocks
                                                                              : HoldTransition::none;
}

/** The resolver has already moved on to another sounding note (an octave-shift legato sends its
    note at once): striking the queued one would cut that note and leave this one sounding with
    nothing that knows about it. */
inline bool queuedNoteSuperseded (const SoundingNotes& sounding, const Settings& settings, int note)
{
    return settings.midiActive && note != -1 && sounding.currentNote() != -1 && sounding.currentNote() != note;
}

enum class ShortLife
{
    none,     ///< something ends the note as usual
    quickTap, ///< the keys were let go before it sounded: a quick-tap release
    planned,  ///< the resolver released it while it waited: a plain timed release
};

/** Whether a note just struck from the queue needs a release of its own: its keys were let go
    before it sounded (and no hold is on), or the resolver had already released it while it waited
    (its keys let go with an octave or mode key or the next fingering's keys still down, or a hold
    on), and it is not held. No other rule would end it. */
inline ShortLife shortLifeFor (const SoundingNotes& sounding, const HeldKeys& keys, int note)
{
    if (keys.activeKeys().empty() && ! sounding.anyHoldOn())
        return ShortLife::quickTap;

    if (sounding.currentNote() == -1 && ! sounding.isHeld (note))
        return ShortLife::planned;

    return ShortLife::none;
}

//==============================================================================
// The stuck-note watch: a current note left without keys, MIDI on, that the holds do not keep,
// gets a missing note-off at once and, should that not end it, is ended 2 latencies and 500 ms
// after the watch started.

/** Some hold is on and every hold that is on keeps the current note. */
inline bool currentNoteIsKeptByHolds (const SoundingNotes& sounding)
{
    if (! sounding.anyHoldOn())
        return false;

    return (! sounding.noteHold.isOn() || sounding.currentNote() == sounding.noteHold.note())
        && (! sounding.qHold.isOn() || sounding.currentNote() == sounding.qHold.note());
}

inline bool stuckWatchSeesUnprotectedNote (const SoundingNotes& sounding, const HeldKeys& keys, const Settings& settings)
{
    return sounding.currentNote() != -1
        && keys.activeKeys().empty()
        && settings.midiActive
        && ! currentNoteIsKeptByHolds (sounding);
}

/** When the watch starts, the note gets a missing note-off unless a release is pending or a
    hold keeps it. */
inline bool missingNoteOffNeeded (const SoundingNotes& sounding)
{
    return sounding.pendingNoteOff() == -1 && ! sounding.isHeld (sounding.currentNote());
}

inline std::uint32_t stuckNoteTimeoutFor (int latency) { return 2 * static_cast<std::uint32_t> (latency) + 500; }

inline std::optional<std::uint32_t> stuckNoteWatchDue (const NoteScheduler& scheduler, const Settings& settings)
{
    if (! scheduler.stuckCheckRunning())
        return std::nullopt;

    return scheduler.stuckCheckStart() + stuckNoteTimeoutFor (settings.latencyMs) + 1;
}

inline bool stuckNoteTimedOut (const NoteScheduler& scheduler, const Settings& settings, std::uint32_t now)
{
    return now - scheduler.stuckCheckStart() > stuckNoteTimeoutFor (settings.latencyMs);
}

//==============================================================================
// The release buffer: after the last key goes up, re-evaluation waits one latency.

inline std::optional<std::uint32_t> releaseBufferEnd (const NoteScheduler& scheduler, const Settings& settings)
{
    if (! scheduler.releaseBufferActive())
        return std::nullopt;

    return scheduler.releaseBufferStart() + static_cast<std::uint32_t> (settings.latencyMs);
}

/** The running buffer has lasted its latency. */
inline bool releaseBufferOver (const NoteScheduler& scheduler, const Settings& settings, std::uint32_t now)
{
    return now - scheduler.releaseBufferStart() >= static_cast<std::uint32_t> (settings.latencyMs);
}

//==============================================================================
// The panic answers a silence of more than 7 latencies and 500 ms (two seconds at least), up to a
// minute; after a longer gap it stays quiet. It can fire only while notes are tracked and no hold
// keeps them.

/** A hold keeps its note through a silence, unless other notes sound beside it. */
inline bool holdsKeepThroughSilence (const SoundingNotes& sounding)
{
    return sounding.anyHoldOn() && ! (sounding.trackedNotes().size() >= 2 && sounding.anyHoldHasNote());
}

inline bool panicMayFire (const SoundingNotes& sounding)
{
    return ! sounding.trackedNotes().empty() && ! holdsKeepThroughSilence (sounding);
}

inline std::uint32_t panicFloorFor (int latency) { return 7 * static_cast<std::uint32_t> (latency) + 500; }

inline std::optional<std::uint32_t> panicDue (const SoundingNotes& sounding, const NoteScheduler& scheduler, const Settings& settings, std::uint32_t now)
{
    const auto idleSince = scheduler.lastActivityTime();

    if (! panicMayFire (sounding) || now - idleSince > panicMaximumIdleMs)
        return std::nullopt;

    return idleSince + std::max (panicMinimumIdleMs, panicFloorFor (settings.latencyMs)) + 1;
}

enum class Silence
{
    playing, ///< keys held, a short silence or nothing tracked: the playing goes on from now
    waits,   ///< a silence the panic does not (yet, or any more) answer
    panics,  ///< the panic fires
};

inline Silence silenceAt (const SoundingNotes& sounding, const NoteScheduler& scheduler, const HeldKeys& keys, const Settings& settings, std::uint32_t now)
{
    const auto idle = now - scheduler.lastActivityTime();

    if (! keys.activeKeys().empty() || idle <= panicMinimumIdleMs || sounding.trackedNotes().empty())
        return Silence::playing;

    if (holdsKeepThroughSilence (sounding))
        return Silence::waits;

    return idle <= panicMaximumIdleMs && idle > panicFloorFor (settings.latencyMs) ? Silence::panics : Silence::waits;
}

//==============================================================================
// When the next tick must come

/** The queued note-on and every timed release: what must go out on time. A breath waiting for the
    fingering window strikes the note it decides when the window closes, so that counts too. */
inline std::optional<std::uint32_t> earliestNoteEvent (const NoteScheduler& scheduler, const SoundingNotes& sounding,
                                                       const BreathState& breath, const ResolverState& resolver,
                                                       const Settings& settings)
{
    Earliest earliest;

    if (scheduler.hasQueuedNoteOn())
        earliest.consider (scheduler.queuedNoteOnTime());

    // The quick-tap, missing note-off, legato and staccato releases: each waits in the pending
    // slot or among the planned releases with its own due time.
    if (sounding.pendingNoteOff() != -1)
        earliest.consider (sounding.pendingNoteOffTime());

    for (const auto& record : sounding.scheduledNoteOffs())
        earliest.consider (record.dueTime);

    if (breath.onsetWaitsForWindow())
        earliest.consider (fingeringWindowDue (resolver, settings));

    return earliest.time;
}

/** A note event has a tick of its own at its due time, on the grid or not: the tick at tick, or
    the first note event's when that falls due before it. */
inline std::uint32_t tickOrEarlierNoteEvent (std::uint32_t tick, const NoteScheduler& scheduler, const SoundingNotes& sounding,
                                             const BreathState& breath, const ResolverState& resolver,
                                             const Settings& settings)
{
    if (const auto due = earliestNoteEvent (scheduler, sounding, breath, resolver, settings); due && isLaterThan (tick, *due))
        return *due;

    return tick;
}

/** The wanted interval, shortened so that the next tick comes no later than the first timed event
    that falls due: a key press asks for its tick one latency on, and must not hold back a queued
    note-on or a release that is due before then. */
inline int intervalUntilDue (const NoteScheduler& scheduler, const SoundingNotes& sounding, const BreathState& breath,
                             const ResolverState& resolver, const Settings& settings, int wanted, std::uint32_t now)
{
    auto interval = static_cast<std::uint32_t> (std::max (wanted, 1));

    if (const auto due = earliestNoteEvent (scheduler, sounding, breath, resolver, settings))
        interval = std::min (interval, waitUntil (*due, now));

    return static_cast<int> (interval);
}

/** The earliest time at which a tick has something to do while no key is held, if any: each timed
    rule says when it falls due; displayChange is when time alone next changes the note display. */
inline std::optional<std::uint32_t> nextDueWithoutKeys (const NoteScheduler& scheduler, const SoundingNotes& sounding,
                                                        const BreathState& breath, const ResolverState& resolver,
                                                        const Settings& settings, std::uint32_t now,
                                                        std::optional<std::uint32_t> displayChange)
{
    Earliest next { earliestNoteEvent (scheduler, sounding, breath, resolver, settings) };

    next.consider (releaseBufferEnd (scheduler, settings));
    next.consider (fingeringWindowDue (resolver, settings));
    next.consider (stuckNoteWatchDue (scheduler, settings));
    next.consider (highLatencyReleaseDue (sounding, settings));
    next.consider (panicDue (sounding, scheduler, settings, now));
    next.consider (displayChange);

    return next.time;
}

/** The first tick of the grid that starts at first (one every tickIntervalMs) at or after due. */
inline std::uint32_t gridTickAtOrAfter (std::uint32_t first, std::uint32_t due)
{
    if (! isLaterThan (due, first))
        return first;

    const auto steps = (due - first + tickIntervalMs - 1) / tickIntervalMs;
    return first + steps * tickIntervalMs;
}

/** Some held key plays (is neither an octave nor a mode key): the chord is not empty. */
inline bool anyPlayingKeyHeld (const HeldKeys& keys, const KeyGroups& groups)
{
    const auto& held = keys.activeKeys();
    return std::any_of (held.begin(), held.end(), [&groups] (const KeyName& key) { return groups.isPlayingKey (key); });
}

/** What the quiet-tick planning reads of the held chord and the display. */
struct HeldChordOutlook
{
    /** The next closing of the fingering window can only hold the note that sounds. */
    bool settled = false;
    /** When time alone next changes the note display. */
    std::optional<std::uint32_t> displayChange;
};

/** While a playing key is held: when the tick at next and those after it can only re-evaluate a
    held chord whose window is still open (or about to open), or a settled chord, nothing they do
    is heard until the window closes (a settled chord's closings included) or something else falls
    due. That first tick which may be heard, later than next; nothing when the tick at next itself
    may be heard. (Without a playing key every tick applies the no-chord rule and may be heard.) */
inline std::optional<std::uint32_t> firstAudibleTickAfterQuietOnes (std::uint32_t next, const HeldChordOutlook& chord,
                                                                    const NoteScheduler& scheduler, const SoundingNotes& sounding,
                                                                    const BreathState& breath, const ResolverState& resolver,
                                                                    const Settings& settings)
{
    const auto latency = static_cast<std::uint32_t> (settings.latencyMs);
    Earliest audible;

    audible.consider (chord.displayChange);

    // The end of the release buffer resumes the chord's re-evaluation: may be heard.
    audible.consider (releaseBufferEnd (scheduler, settings));

    // The window closes at its first tick latencyMs after it opened; without one, the tick at
    // next opens it. The closings of a settled chord only hold its note again, so the sleep goes
    // on through them too, for at most settledSleepMaxMs: the ticks it owes run before the next
    // event, which must not wait long behind them.
    if (chord.settled)
        audible.consider (next + settledSleepMaxMs);
    else
        audible.consider ((resolver.dynamicWindowActive() ? resolver.dynamicWindowStart() : next) + latency);

    const auto tick = tickOrEarlierNoteEvent (gridTickAtOrAfter (next, *audible.time), scheduler, sounding, breath, resolver, settings);

    if (! isLaterThan (tick, next))
        return std::nullopt;

    return tick;
}

} // namespace quill::timed
