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
        return Edge::release;
    }

    // The rise is the latest climb: it starts with the first reading above the one before it,
    // and a reading that falls starts it afresh.
    if (! riseStart)
    {
        if (currentLevel > riseFrom)
            riseStart = now;
        else
            riseFrom = currentLevel;
    }
    else if (currentLevel < previous)
    {
        riseFrom = currentLevel;
        riseStart.reset();
    }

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

void BreathState::lose()
{
    currentLevel = 0;
    gateOpen = false;
    riseFrom = 0;
    riseStart.reset();
}

} // namespace quill
