#pragma once

#include <cstdint>
#include <optional>

namespace quill
{

/** The scheduler's own state: the queued note-on, the release buffer, the stuck-note watch, the
    time of the last activity, whether its timer has been started or sleeps, and the quiet ticks
    it has slept through. */
class NoteScheduler
{
public:
    // The queued note-on
    bool hasQueuedNoteOn() const { return noteOnQueued; }
    int queuedNote() const { return queued; }
    std::uint32_t queuedNoteOnTime() const { return queuedTime; }
    /** The latency in force when the note-on was queued. */
    int queuedUnderLatency() const { return queuedLatency; }
    /** True when this very note waits in the queue. */
    bool isQueued (int note) const { return noteOnQueued && queued == note; }
    void queueNoteOn (int note, std::uint32_t dueTime, int latency)
    {
        noteOnQueued = true;
        queued = note;
        queuedTime = dueTime;
        queuedLatency = latency;
    }
    void cancelQueuedNoteOn()
    {
        noteOnQueued = false;
        queued = -1;
    }

    // Activity: the panic measures silence from here
    std::uint32_t lastActivityTime() const { return activityTime; }
    void recordActivity (std::uint32_t time) { activityTime = time; }

    // The release buffer: after the last key goes up, re-evaluation waits one latency
    bool releaseBufferActive() const { return bufferActive; }
    std::uint32_t releaseBufferStart() const { return bufferStart; }
    void startReleaseBuffer (std::uint32_t time)
    {
        bufferActive = true;
        bufferStart = time;
    }
    void endReleaseBuffer() { bufferActive = false; }

    // The stuck-note watch
    bool stuckCheckRunning() const { return stuckRunning; }
    std::uint32_t stuckCheckStart() const { return stuckStart; }
    void startStuckCheck (std::uint32_t time)
    {
        stuckStart = time;
        stuckRunning = true;
    }
    void stopStuckCheck() { stuckRunning = false; }

    // The timer: started by the first key press, asleep while nothing is held, queued or due
    bool timerStarted() const { return started; }
    bool timerAsleep() const { return asleep; }
    void timerStartedNow() { started = true; }
    void fallAsleep() { asleep = true; }
    /** Ends a sleep; true when the timer was asleep. */
    bool wakeUp()
    {
        const bool wasAsleep = asleep;
        asleep = false;
        return wasAsleep;
    }

    // Quiet ticks. While a held chord only waits for its fingering window to close, the ticks in
    // between add nothing anyone hears (the same candidate, the same diagnostics). The timer then
    // sleeps until the first tick that may be heard, and the ticks it slept through run later,
    // each at its own time on the tick grid: before that tick, or before any event that comes
    // first. Waking the process every tick while a note is held would cost far more than they do.
    /** The ticks first, first + step, ... before audible are owed. */
    void oweQuietTicks (std::uint32_t first, std::uint32_t audible, std::uint32_t step)
    {
        quietOwed = true;
        quietNext = first;
        quietEnd = audible;
        quietStep = step;
    }
    /** The next owed tick whose time is not after now, if any; each is handed out once. */
    std::optional<std::uint32_t> takeQuietTickDueBy (std::uint32_t now)
    {
        if (! quietOwed || static_cast<std::int32_t> (quietNext - now) > 0)
            return std::nullopt;

        if (static_cast<std::int32_t> (quietNext - quietEnd) >= 0)
        {
            quietOwed = false;
            return std::nullopt;
        }

        const auto tick = quietNext;
        quietNext += quietStep;
        return tick;
    }
    /** The next owed tick, while any is owed. */
    std::optional<std::uint32_t> nextQuietTick() const
    {
        return quietOwed ? std::optional<std::uint32_t> (quietNext) : std::nullopt;
    }
    /** The tick the sleep ends with: the first that may be heard. */
    std::uint32_t quietTicksEnd() const { return quietEnd; }
    /** A restarted timer starts a grid of its own: what is still owed of the old one is dropped. */
    void forgiveQuietTicks() { quietOwed = false; }

    /** While an owed tick runs, its time is the instrument's now. */
    std::optional<std::uint32_t> quietTickTime() const { return replaying; }
    void beginQuietTick (std::uint32_t time) { replaying = time; }
    void endQuietTick() { replaying.reset(); }

private:
    std::uint32_t activityTime = 0;
    bool noteOnQueued = false;
    int queued = -1;
    std::uint32_t queuedTime = 0;
    int queuedLatency = 0;
    bool bufferActive = false;
    std::uint32_t bufferStart = 0;
    bool stuckRunning = false;
    std::uint32_t stuckStart = 0;
    bool started = false;
    bool asleep = false;
    bool quietOwed = false;
    std::uint32_t quietNext = 0;
    std::uint32_t quietEnd = 0;
    std::uint32_t quietStep = 1;
    std::optional<std::uint32_t> replaying;
};

} // namespace quill
