#pragma once

#include "core/fingering/KeyNames.h"

#include <cstdint>

namespace quill
{

/** The keys the player holds, and the octave keys' state. */
class HeldKeys
{
public:
    const KeySet& activeKeys() const { return active; }
    /** Goes up with every change of the held keys, so that "the same keys" also means "held
        throughout", not "let go and taken again". */
    std::uint32_t keyChanges() const { return changes; }
    /** The last key-state change altered the held keys; a key press after one that did not is an
        auto-repeat of a key already held. */
    bool lastPollChangedKeys() const { return pollChanged; }
    int globalOctaveShift() const { return octaveShift; }
    /** A fingering held through a global octave change: the keys it was held with. */
    bool octaveShiftTracking() const { return shiftTracking; }
    const KeySet& octaveShiftKeys() const { return shiftKeys; }
    std::uint32_t lastKeyActivityTime() const { return keyActivityTime; }
    const KeySet& lastRightHandKeys() const { return rightHandKeys; }
    /** The Q key was down at the last two key-state readings: a Q press now is the keyboard
        repeating it, not the player pressing it again. */
    bool qKeyRepeating() const { return qDown && qWasDown; }

    /** The held keys become exactly these (a key-state reading). */
    void holdKeys (const KeySet& keys)
    {
        if (keys == active)
            return;

        ++changes;
        active = keys;
    }
    /** A key press adds its key. */
    void addKey (const KeyName& name)
    {
        if (active.insert (name).second)
            ++changes;
    }
    void recordPoll (bool changedKeys) { pollChanged = changedKeys; }
    void recordQKey (bool down)
    {
        qWasDown = qDown;
        qDown = down;
    }
    void recordKeyActivity (std::uint32_t time) { keyActivityTime = time; }
    void setGlobalOctaveShift (int shift) { octaveShift = shift; }
    void trackOctaveShift (const KeySet& keys)
    {
        shiftTracking = true;
        shiftKeys = keys;
    }
    void stopOctaveShiftTracking()
    {
        shiftTracking = false;
        shiftKeys.clear();
    }
    void rememberRightHandKeys (const KeySet& keys) { rightHandKeys = keys; }

private:
    KeySet active;
    std::uint32_t changes = 0;
    bool pollChanged = false;
    bool qDown = false, qWasDown = false;
    int octaveShift = 0;
    bool shiftTracking = false;
    KeySet shiftKeys;
    std::uint32_t keyActivityTime = 0;
    KeySet rightHandKeys;
};

} // namespace quill
