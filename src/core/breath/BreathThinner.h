#pragma once

#include "core/breath/BreathState.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace quill
{

/** Thins a stream of breath levels to what a synth needs before they reach the instrument: a
    microphone's follower can change every audio period and a breath controller may send
    hundreds of values a second, but a synth's loudness and brightness need no more than one
    value every few milliseconds.

    A level is passed on at once when the last one passed on is at least minimumGapMs old, when
    it is 0, or when it crosses the onset or release level (so a note never starts or ends later
    for the thinning). Otherwise it waits, and the newest waiting level is passed on when the gap
    has passed (dueTime). No level is ever lost for good: the last one offered always arrives. */
class BreathThinner
{
public:
    static constexpr std::uint32_t minimumGapMs = 4;

    /** A new level read at now: the level to pass on now, if any. */
    std::optional<int> offer (int level, std::uint32_t now)
    {
        const bool gapPassed = ! lastPassedAt.has_value() || now - *lastPassedAt >= minimumGapMs;

        if (gapPassed || level == 0 || crossesAThreshold (level))
        {
            waiting.reset();
            return pass (level, now);
        }

        waiting = level;
        return std::nullopt;
    }

    /** When the waiting level is due, if one waits. */
    std::optional<std::uint32_t> dueTime() const
    {
        if (! waiting.has_value())
            return std::nullopt;

        return *lastPassedAt + minimumGapMs;
    }

    /** The levels that would wait if offered before the gap since the last level passed has
        passed (not 0, on the same side of both thresholds as the level last passed), as low
        and high; none before a level has passed. Levels outside it pass at once. */
    std::optional<std::pair<int, int>> rangeThatWaits() const
    {
        if (! lastPassedAt.has_value())
            return std::nullopt;

        const auto [lowerThreshold, upperThreshold] = std::minmax (BreathState::releaseLevel, BreathState::onsetLevel);

        if (lastPassed < lowerThreshold)
            return std::pair { 1, lowerThreshold - 1 };

        if (lastPassed < upperThreshold)
            return std::pair { lowerThreshold, upperThreshold - 1 };

        return std::pair { upperThreshold, 127 };
    }

    /** The waiting level, when it is due at now. */
    std::optional<int> takeDue (std::uint32_t now)
    {
        if (! waiting.has_value() || now - *lastPassedAt < minimumGapMs)
            return std::nullopt;

        const int level = *waiting;
        waiting.reset();
        return pass (level, now);
    }

    /** Forgets everything: the next level passes at once (a new source, or none). */
    void reset()
    {
        waiting.reset();
        lastPassedAt.reset();
        lastPassed = 0;
    }

private:
    bool crossesAThreshold (int level) const
    {
        const auto crosses = [&] (int threshold) { return (lastPassed < threshold) != (level < threshold); };
        return crosses (BreathState::onsetLevel) || crosses (BreathState::releaseLevel);
    }

    int pass (int level, std::uint32_t now)
    {
        lastPassed = level;
        lastPassedAt = now;
        return level;
    }

    std::optional<int> waiting;
    std::optional<std::uint32_t> lastPassedAt;
    int lastPassed = 0;
};

} // namespace quill
