#pragma once

#include "fingering/KeyNames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quill
{

struct FingeringCandidate
{
    KeySet keys;
    int note = -1;
    std::uint32_t time = 0;
    bool hasRightHand = false;
    bool hasLeftHand = false;

    int priority() const;
};

/** The resolver's memory between calls: the dynamic fingering window and its candidates, the
    hands' history, and the last stable fingering. */
struct ResolverState
{
    bool dynamicWindowActive = false;
    std::uint32_t dynamicWindowStart = 0;
    std::vector<FingeringCandidate> fingeringCandidates;
    std::uint32_t lastRightHandOnlyTime = 0;
    std::uint32_t lastLeftHandOnlyTime = 0;
    bool rightToLeftTransitionActive = false;
    bool leftToRightTransitionActive = false;
    std::string handState = "none";
    KeySet previousLeftHandFingering;
    KeySet stableFingering;
};

} // namespace quill
