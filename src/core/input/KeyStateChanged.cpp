#include "../Instrument.h"

#include <array>

namespace quill
{

namespace
{
    constexpr int firstPolledCode = 8;
    constexpr int lastPolledCode = 254;

    bool isQKey (int code) { return code == 81 || code == 113; }

    /** Rebuilds the held-key set from one reading of the physical key state. Nothing is taken
        while a modifier is down or while the window is not on screen. */
    KeySet pollHeldKeys (Instrument& in, const KeyPoll& poll)
    {
        KeySet held;

        if (! poll.hasPeer)
            return held;

        std::array<bool, lastPolledCode + 1> down {};

        for (int code : poll.downKeyCodes)
            if (code >= firstPolledCode && code <= lastPolledCode)
                down[(size_t) code] = true;

        for (int code = firstPolledCode; code <= lastPolledCode; ++code)
        {
            // The Q key is the Q-key hold switch, never part of a chord.
            if (isQKey (code) || ! down[(size_t) code])
                continue;

            if (poll.modifierDown)
                continue;

            if (code == 32)
            {
                held.insert ("space");
                in.log ("Spacebar detected in keyStateChanged (adding 'space')");
                continue;
            }

            const auto name = keyNameForCode (code);

            if (name.empty())
                continue;

            held.insert (name);

            // A letter is reported under both its codes, so this can be written twice for one key.
            if (in.groups.tempOctaveUpKeys.count (name) > 0 || in.groups.tempOctaveDownKeys.count (name) > 0)
                in.log ("Octave shift key detected: '" + name + "' (ASCII: " + std::to_string (code) + ")");
        }

        return held;
    }

    std::string noteWithName (int note, const std::string& name)
    {
        return std::to_string (note) + " (" + name + ")";
    }

    /** What happens to the sound when the last key is let go. Returns true when note hold mode
        keeps a note, which ends the key-state change at once. */
    bool applyAllKeysReleasedRule (Instrument& in)
    {
        in.log ("All keys released, recording timestamp for transition handling");

        if (in.octaveShiftTracking)
        {
            in.log ("Releasing held keys during octave shift");
            in.octaveShiftTracking = false;
            in.octaveShiftKeys.clear();
        }

        if (in.noteHoldMode)
        {
            if (in.currentNote != -1)
            {
                // Taking a new held note must not orphan the one held before (it can differ
                // when the old one stopped being current without being released): end it first.
                if (in.heldNote != -1 && in.heldNote != in.currentNote && in.midiActive)
                {
                    in.sendNoteOff (in.heldNote);
                    in.log ("NOTE HOLD MODE: Releasing previously held note " + noteWithName (in.heldNote, in.heldNoteName));
                }

                in.heldNote = in.currentNote;
                in.heldNoteName = in.currentNoteName;
                in.log ("NOTE HOLD MODE: Sustaining note " + noteWithName (in.heldNote, in.heldNoteName));
                return true;
            }

            if (in.heldNote != -1)
            {
                in.log ("NOTE HOLD MODE ACTIVE: Continuing to sustain note " + noteWithName (in.heldNote, in.heldNoteName));
                return true;
            }

            return false;
        }

        if (in.qHoldActive && in.qHoldNote != -1)
        {
            in.log ("NOTE HOLD ACTIVE: Sustaining held note " + noteWithName (in.qHoldNote, in.qHoldNoteName)
                    + " even though keys are released");
        }
        else if (in.noteOnQueued)
        {
            // A staccato tap: the queued note still sounds, and gets its note-off four latencies on.
            in.log ("All keys released but preserving queued note for staccato playing");

            if (in.pendingNoteOff == -1 && in.currentNote != -1)
            {
                in.schedulePendingNoteOff (in.currentNote, in.now() + 4u * (std::uint32_t) in.latencyMs);
                in.log ("SAFETY CHECK: Scheduling missing note-off after key release for staccato");
            }
        }
        else if (in.midiActive && in.currentNote != -1)
        {
            // currentNote keeps its value: the resolver's next pass applies its own release rule.
            in.sendDirectNoteOff (in.currentNote, 64);
            in.log ("All keys released - releasing note: " + std::to_string (in.currentNote));
            in.cancelPendingNoteOff();
        }

        return false;
    }
}

bool Instrument::keyStateChanged (const KeyPoll& poll)
{
    const auto newKeys = pollHeldKeys (*this, poll);

    log ("Key State Changed. Active Keys: " + keyList (activeKeys));

    if (keysIn (newKeys, groups.rightHandKeySet) != lastRightHandKeys)
        log ("Right hand state changed");

    hasLeftHandKey (activeKeys);
    hasLeftHandKey (newKeys);

    const bool changed = newKeys != activeKeys;
    lastPollChangedKeys = changed;

    if (changed)
        dynamicWindowActive = false;

    const auto oldSize = activeKeys.size();
    const auto newSize = newKeys.size();
    activeKeys = newKeys;

    if (activeKeys.empty() && applyAllKeysReleasedRule (*this))
        return true;

    if (newSize < oldSize)
    {
        // Some keys let go while others stay held: the scheduler pauses its re-evaluation of the
        // chord for latencyMs (the release buffer). Note hold mode keeps the sounding note anyway.
        if (! activeKeys.empty() && ! noteHoldMode)
        {
            releaseBufferActive = true;
            releaseBufferStart = now();
            const auto interval = checkIntervalFor (latencyMs);
            restartScheduler (interval);
            log ("Release buffer started. Waiting " + std::to_string (latencyMs) + "ms, checking every "
                 + std::to_string (interval) + "ms");
        }
    }
    else
    {
        releaseBufferActive = false;
        restartScheduler (checkIntervalFor (latencyMs));
    }

    if (changed && ! activeKeys.empty())
        processCurrentKeys();

    return false;
}

} // namespace quill
