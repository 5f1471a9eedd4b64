#include "core/breath/BreathState.h"

#include <algorithm>

namespace quill
{

BreathState::Edge BreathState::follow (int newLevel, std::uint32_t now)
{
    const auto previous = currentLevel;
    currentLevel = std::clamp (newLevel, 0, 127);

    if (gateOpen)
    {
        if (currentLevel >= releaseLevel)
            return Edge::none;

        gateOpen = false;
        riseFrom = currentLevel;
        riseStart.reset();
        rest = { currentLevel, currentLevel, now, true };
        return Edge::release;
    }

    followTheClimb (now);
    followTheRest (previous, now);

    if (currentLevel < onsetLevel)
        return Edge::none;

    const auto riseMs = riseStart ? static_cast<int> (std::min<std::uint32_t> (now - *riseStart, 60'000)) : 0;
    const auto risen = currentLevel - riseFrom;
    // Rounded to the nearest step: risen / (riseMs + 1) levels per ms.
    const auto steps = (2 * risen * velocityPerLevelPerMs + (riseMs + 1)) / (2 * (riseMs + 1));
    velocity = std::clamp (softestOnsetVelocity + steps, softestOnsetVelocity, 127);
    gateOpen = true;
    return Edge::onset;
}

void BreathState::followTheClimb (std::uint32_t now)
{
    // The climb starts with the first reading above the one it starts from. Back there, or
    // fallen further than the jitter below its highest reading, it starts afresh.
    if (! riseStart)
    {
        if (currentLevel > riseFrom)
        {
            riseStart = now;
            risePeak = currentLevel;
        }
        else
        {
            riseFrom = currentLevel;
        }
    }
    else if (currentLevel <= riseFrom || currentLevel < risePeak - jitterLevels)
    {
        riseFrom = currentLevel;
        riseStart.reset();
    }
    else
    {
        risePeak = std::max (risePeak, currentLevel);
    }
}

void BreathState::followTheRest (int previous, std::uint32_t now)
{
    if (! rest.started)
    {
        rest = { currentLevel, currentLevel, now, true };
        return;
    }

    // Out of the rest upwards: after a long rest, a reading above it by more than its own
    // spread starts the climb here, from the rest's last reading (unless a step within the
    // jitter only carries a breath hovering below the onset level past it); after a short
    // rest, only a step to twice the onset level or more does.
    const bool above = currentLevel > rest.highest + (rest.highest - rest.lowest);
    const bool longRest = now - rest.since >= restMs;
    const bool clearStep = currentLevel > rest.highest + jitterLevels;
    const bool hoverCrossing = currentLevel >= onsetLevel && ! clearStep;
    const bool farPastOnset = currentLevel >= 2 * onsetLevel;

    if (above && ((longRest && ! hoverCrossing) || (clearStep && farPastOnset)))
    {
        riseFrom = previous;
        riseStart = now;
        risePeak = currentLevel;
        rest = { currentLevel, currentLevel, now, true };
        return;
    }

    const auto lowest = std::min (rest.lowest, currentLevel);
    const auto highest = std::max (rest.highest, currentLevel);

    if (highest - lowest <= jitterLevels)
    {
        rest.lowest = lowest;
        rest.highest = highest;
        return;
    }

    rest = { currentLevel, currentLevel, now, true };
}

void BreathState::lose()
{
    currentLevel = 0;
    gateOpen = false;
    riseFrom = 0;
    riseStart.reset();
    rest = {};
    onsetAwaitsWindow = false;
}

} // namespace quill
