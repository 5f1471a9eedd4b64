#pragma once

#include <cstdint>

namespace quill
{

/** The scheduler's own state: the queued note-on, the release buffer, the stuck-note watch, the
    time of the last activity, and its timer. */
struct NoteScheduler
{
    std::uint32_t lastActivityTime = 0;
    bool noteOnQueued = false;
    int queuedNote = -1;
    std::uint32_t queuedNoteOnTime = 0;
    bool releaseBufferActive = false;
    std::uint32_t releaseBufferStart = 0;
    bool stuckCheckRunning = false;
    std::uint32_t stuckCheckStart = 0;

    /** The scheduler's timer: started by the first key press, asleep while nothing is held,
        queued or due. */
    struct SchedulerTimer
    {
        bool started = false;
        bool asleep = false;
    };
    SchedulerTimer schedulerTimer;
};

} // namespace quill
