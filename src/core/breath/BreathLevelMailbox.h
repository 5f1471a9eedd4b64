#pragma once

#include <atomic>

namespace quill
{

/** Carries the latest breath level from the audio thread to the message thread without locks:
    the audio thread overwrites one value, and wakes the message thread only when it is not
    already due to look. Levels in between are skipped: the reader always gets the newest one. */
class BreathLevelMailbox final
{
public:
    /** Audio thread. True when the reader has to be woken (it had nothing waiting). */
    bool post (int level) noexcept
    {
        latest.store (level);
        return ! waiting.exchange (true);
    }

    /** Reader's thread. The newest level posted since the last take, or -1 when none was.
        A level posted while this runs may be taken twice; never lost. */
    int take() noexcept
    {
        if (! waiting.exchange (false))
            return -1;

        return latest.load();
    }

private:
    std::atomic<int> latest { 0 };
    std::atomic<bool> waiting { false };
};

} // namespace quill
