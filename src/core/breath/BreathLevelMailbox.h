#pragma once

#include <atomic>

namespace quill
{

/** Carries the latest breath level from the audio thread to the message thread without locks:
    the audio thread overwrites one value, and wakes the message thread only when it is not
    already due to look. Levels in between are skipped: the reader always gets the newest one.

    The reader may also say that it will look by itself soon (its timer is armed to), and for
    which levels that look is soon enough: a posted level within that quiet range wakes no one,
    it is taken at the look. A level outside it wakes the reader as before, so nothing urgent
    waits for the look. */
class BreathLevelMailbox final
{
public:
    /** Audio thread. True when the reader has to be woken (it had nothing waiting). */
    bool post (int level) noexcept
    {
        latest.store (level);
        fresh.store (true);

        if (const auto quiet = quietRange.load(); level >= lowOf (quiet) && level <= highOf (quiet))
            return false;

        return ! wakePending.exchange (true);
    }

    /** Reader's thread. The newest level posted since the last take, or -1 when none was.
        A level posted while this runs may be taken twice; never lost. */
    int take() noexcept
    {
        wakePending.store (false);

        if (! fresh.exchange (false))
            return -1;

        return latest.load();
    }

    /** Reader's thread: it will look by itself soon, and that is soon enough for the levels from
        low to high; posts of them wake no one until lookingNoMore(). */
    void willLookFor (int low, int high) noexcept { quietRange.store (pack (low, high)); }

    /** Reader's thread: no look is coming; every post wakes as before. A level posted quietly
        before this is still waiting: take() it after this call. */
    void lookingNoMore() noexcept { quietRange.store (none); }

private:
    static constexpr unsigned none = 0x00ffu; // low 255, high 0: no level is within it

    static constexpr unsigned pack (int low, int high) { return (unsigned) (low & 0xff) | ((unsigned) (high & 0xff) << 8); }
    static constexpr int lowOf (unsigned range) { return (int) (range & 0xffu); }
    static constexpr int highOf (unsigned range) { return (int) ((range >> 8) & 0xffu); }

    std::atomic<int> latest { 0 };
    std::atomic<bool> fresh { false };
    std::atomic<bool> wakePending { false };
    std::atomic<unsigned> quietRange { none };
};

} // namespace quill
