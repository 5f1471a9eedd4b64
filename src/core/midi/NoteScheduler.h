#pragma once

#include <cstdint>

namespace quill
{

/** The scheduler's own state: the queued note-on, the release buffer, the stuck-note watch, the
    time of the last activity, and whether its timer has been started or sleeps. */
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
};

} // namespace quill
