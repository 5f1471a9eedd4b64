#pragma once

#include <cstdint>
#include <optional>

/** Paces the repaints of something that changes far more often than the eye needs, such as the
    breath meter under a breath controller's stream of values: a change after a frame without a
    paint paints at once, in the wake that brought it; a change within a frame of the last paint
    waits for the first change after the frame's end, or, when none comes, for a timer, so the
    last change is always painted. While changes keep coming the timer's time moves on with
    each paint, so it never fires: the paints ride on the wakes the changes come in anyway.

    Times are a millisecond counter that may wrap. Plain logic: the owner paints and arms its
    timer as told. */
class RepaintPacer
{
public:
    /** frameMs: the least time between paints; slackMs: how long after a frame's end the timer
        waits for a change to paint the waiting one with. */
    constexpr RepaintPacer (std::uint32_t frameMs, std::uint32_t slackMs) : frame (frameMs), slack (slackMs) {}

    /** A change at now: true when it is to be painted now (then it counts as painted). */
    bool changed (std::uint32_t now)
    {
        if (! paintedAt || now - *paintedAt >= frame)
            return paint (now);

        waiting = true;

        if (! timerAt)
            timerAt = *paintedAt + frame + slack;

        return false;
    }

    /** The timer fired at now: true when the waiting change is to be painted now. */
    bool timerFired (std::uint32_t now)
    {
        timerAt.reset();

        if (! waiting)
            return false;

        if (now - *paintedAt >= frame)
            return paint (now);

        timerAt = *paintedAt + frame + slack;
        return false;
    }

    /** When the owner's timer is to fire, if at all. */
    std::optional<std::uint32_t> timerTime() const noexcept { return timerAt; }

    /** The owner repainted the whole thing at now, the last change with it: counts as a paint. */
    void paintedWhole (std::uint32_t now) { paint (now); }

private:
    bool paint (std::uint32_t now)
    {
        paintedAt = now;
        waiting = false;

        // A change soon after this paint waits for the next frame's end, no sooner.
        if (timerAt)
            timerAt = now + frame + slack;

        return true;
    }

    std::uint32_t frame, slack;
    std::optional<std::uint32_t> paintedAt;
    std::optional<std::uint32_t> timerAt;
    bool waiting = false;
};
