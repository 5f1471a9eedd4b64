#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"
#include "core/midi/ReasonGone.h"

#include <algorithm>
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
                in.log ("Octave shift key detected: '", name, "' (ASCII: ", code, ")");
        }

        return held;
    }

    std::string noteWithName (int note, const std::string& name)
    {
        return std::to_string (note) + " (" + name + ")";
    }

    /** Note hold mode takes the current note as its held note when the last key goes up, or
        goes on sustaining the one it holds. Returns true when it keeps a note. */
    bool noteHoldKeepsLastNote (Instrument& in)
    {
        if (in.sounding.currentNote() != -1)
        {
            // Taking a new held note must not orphan the one held before (it can differ
            // when the old one stopped being current without being released): end it first.
            if (in.sounding.noteHold.note() != -1 && in.sounding.noteHold.note() != in.sounding.currentNote() && in.settings.midiActive)
            {
                in.sendNoteOff (in.sounding.noteHold.note());
                in.log ("NOTE HOLD MODE: Releasing previously held note ", noteWithName (in.sounding.noteHold.note(), in.sounding.noteHold.noteName()));
            }

            // The hold lets go of the note it held, and the keys' going leaves it the current one.
            own::sounding (in).noteHold.forgetNote();
            notes::reasonGone (in, in.sounding.currentNote(), NoteReason::keys, { notes::NoteOff::keepTracked, 64 });
            in.log ("NOTE HOLD MODE: Sustaining note ", noteWithName (in.sounding.noteHold.note(), in.sounding.noteHold.noteName()));
            return true;
        }

        if (in.sounding.noteHold.note() != -1)
        {
            in.log ("NOTE HOLD MODE ACTIVE: Continuing to sustain note ", noteWithName (in.sounding.noteHold.note(), in.sounding.noteHold.noteName()));
            return true;
        }

        return false;
    }

    /** The Q hold keeps only the note it took. When the pitch moved under the hold (the key
        list, key 8, an octave key), the note that sounds now was the keys' alone: it ends with
        them instead of ringing on until the stuck-note watch finds it. */
    void releaseNoteTheQHoldNeverHeld (Instrument& in)
    {
        const int note = in.sounding.currentNote();

        if (note == -1 || ! in.settings.midiActive || in.scheduler.hasQueuedNoteOn()
            || ! notes::reasonGone (in, note, NoteReason::keys, { notes::NoteOff::untrack, 64 }).ended())
            return;

        in.log ("All keys released - releasing note: ", note);
        in.cancelPendingNoteOff();
        in.clearSoundingNote();
    }

    /** What happens to the sound when the last key is let go. Returns true when note hold mode
        keeps a note, which ends the key-state change at once. */
    bool applyLastKeyUpRule (Instrument& in)
    {
        in.log ("All keys released, recording timestamp for transition handling");

        if (in.heldKeys.octaveShiftTracking())
        {
            in.log ("Releasing held keys during octave shift");
            own::heldKeys (in).stopOctaveShiftTracking();
        }

        if (in.sounding.noteHold.isOn())
            return noteHoldKeepsLastNote (in);

        if (in.sounding.qHold.hasNote())
        {
            in.log ("NOTE HOLD ACTIVE: Sustaining held note ", noteWithName (in.sounding.qHold.note(), in.sounding.qHold.noteName()), " even though keys are released");
            releaseNoteTheQHoldNeverHeld (in);
        }
        else if (in.scheduler.hasQueuedNoteOn())
        {
            // A staccato tap: the queued note still sounds, and gets its note-off four latencies on.
            in.log ("All keys released but preserving queued note for staccato playing");

            if (in.sounding.pendingNoteOff() == -1 && in.sounding.currentNote() != -1)
            {
                in.schedulePendingNoteOff (in.sounding.currentNote(), in.now() + 4u * (std::uint32_t) in.settings.latencyMs);
                in.log ("SAFETY CHECK: Scheduling missing note-off after key release for staccato");
            }
        }
        else if (in.settings.midiActive && in.sounding.currentNote() != -1
                 && notes::reasonGone (in, in.sounding.currentNote(), NoteReason::keys, { notes::NoteOff::keepTracked, 64 }).ended())
        {
            // currentNote keeps its value: the resolver's next pass applies its own release rule.
            in.log ("All keys released - releasing note: ", in.sounding.currentNote());
            in.cancelPendingNoteOff();
        }

        return false;
    }
}

bool Instrument::keyStateChanged (const KeyPoll& poll)
{
    LogBatch batch (logSink);
    const HostEntry entry (*this);
    const auto newKeys = pollHeldKeys (*this, poll);
    breath::keysReadAgain (breathState, newKeys);

    log ("Key State Changed. Active Keys: ", keyList (heldKeys.activeKeys()));

    if (keysIn (newKeys, groups.rightHandKeySet) != heldKeys.lastRightHandKeys())
        log ("Right hand state changed");

    hasLeftHandKey (heldKeys.activeKeys());
    hasLeftHandKey (newKeys);

    const bool changed = newKeys != heldKeys.activeKeys();
    heldKeysState.recordPoll (changed);
    heldKeysState.recordQKey (poll.hasPeer && std::any_of (poll.downKeyCodes.begin(), poll.downKeyCodes.end(), isQKey));

    if (changed)
        resolverState.closeWindow();

    const auto oldSize = heldKeys.activeKeys().size();
    const auto newSize = newKeys.size();
    heldKeysState.holdKeys (newKeys);

    if (heldKeys.activeKeys().empty() && applyLastKeyUpRule (*this))
        return true;

    if (newSize < oldSize)
    {
        // Some keys let go while others stay held: the scheduler pauses its re-evaluation of the
        // chord for latencyMs (the release buffer). Note hold mode keeps the sounding note anyway.
        if (! heldKeys.activeKeys().empty() && ! sounding.noteHold.isOn())
        {
            schedulerState.startReleaseBuffer (now());
            const auto interval = checkIntervalFor (settings.latencyMs);
            restartScheduler (interval);
            log ("Release buffer started. Waiting ", settings.latencyMs, "ms, checking every ", interval, "ms");
        }
    }
    else
    {
        schedulerState.endReleaseBuffer();
        restartScheduler (checkIntervalFor (settings.latencyMs));
    }

    if (changed && ! heldKeys.activeKeys().empty())
        processCurrentKeys();

    return false;
}

} // namespace quill
