#pragma once

#include "fingering/KeyNames.h"

#include <cstdint>

namespace quill
{

/** The keys the player holds, and the octave keys' state. */
struct HeldKeys
{
    KeySet activeKeys;
    /** The last key-state change altered the held keys; a key press after one that did not is an
        auto-repeat of a key already held. */
    bool lastPollChangedKeys = false;
    int globalOctaveShift = 0;
    bool octaveShiftTracking = false;
    KeySet octaveShiftKeys;
    std::uint32_t lastKeyActivityTime = 0;
    KeySet lastRightHandKeys;
};

} // namespace quill
