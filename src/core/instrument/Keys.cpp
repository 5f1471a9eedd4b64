// What a key does: the held keys read afresh at each change of the key state (the chord, and
// what the last key let go does to the sound), and each key press (the mode keys: arrows, Q,
// 8 9 0, 1 2 3, and the keys that join a chord).

#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"
#include "core/midi/ReasonGone.h"
#include "core/ui/ControlIntents.h"

#include <algorithm>
#include <array>

namespace quill
{

namespace
{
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
            notes::reasonGone (own::sounding (in), in.playing(), in.sounding.currentNote(), NoteReason::keys, { notes::NoteOff::keepTracked, 64 });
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
            || ! notes::reasonGone (own::sounding (in), in.playing(), note, NoteReason::keys, { notes::NoteOff::untrack, 64 }).ended())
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
                 && notes::reasonGone (own::sounding (in), in.playing(), in.sounding.currentNote(), NoteReason::keys, { notes::NoteOff::keepTracked, 64 }).ended())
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
    const auto newKeys = heldKeysFrom (poll, groups, lines);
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

//==============================================================================

namespace
{
    bool isArrowKey (int code)
    {
        return code == KeyCodes::upKey || code == KeyCodes::downKey
            || code == KeyCodes::leftKey || code == KeyCodes::rightKey;
    }

    /** Each arrow acts only when it changes its mode. Down/up set the bass row as its switch
        does, and say so; right/left set note hold mode silently. */
    void handleArrowKey (Instrument& in, int code)
    {
        if (code == KeyCodes::downKey && ! in.settings.bassRowMode)
        {
            in.setBassRow (true, BassRowControl::keyboard);
        }
        else if (code == KeyCodes::upKey && in.settings.bassRowMode)
        {
            in.setBassRow (false, BassRowControl::keyboard);
        }
        else if (code == KeyCodes::rightKey && ! in.sounding.noteHold.isOn())
        {
            in.setNoteHold (true, HoldControl::arrowKeys);
        }
        else if (code == KeyCodes::leftKey && in.sounding.noteHold.isOn())
        {
            in.setNoteHold (false, HoldControl::arrowKeys);
        }
    }

    void handleQKey (Instrument& in)
    {
        // A Q key held down repeats; only a press of the key toggles the hold, however quickly
        // it follows the last one.
        if (in.heldKeys.qKeyRepeating())
            return;

        if (in.sounding.qHold.isOn())
            in.setQHold (false);
        else if (in.sounding.currentNote() != -1)
            in.setQHold (true);
    }

    /** 8 chooses Eb alto and 9 Bb tenor, each only when it is not already on; 0 brings the
        transposition back to concert pitch, whatever chose it. */
    void handleTranspositionKey (Instrument& in, int code)
    {
        const auto to = code == 56 ? Transposition::ebAlto()
                      : code == 57 ? Transposition::bbTenor()
                                   : Transposition::concert();

        if (! to.isConcert() && in.settings.transposition == to)
            return;

        in.setTransposition (to, TranspositionControl::keyboard);
    }

    /** After a key that plays: the release buffer ends and the next tick comes one latency on.
        An auto-repeat of a key already held changes nothing, so it leaves both alone: restarting
        the timer on every repeat would push the next tick away for as long as the key repeats. */
    void closeKeyPress (Instrument& in, bool isRepeat)
    {
        if (isRepeat)
            return;

        own::scheduler (in).endReleaseBuffer();
        in.restartScheduler (in.settings.latencyMs);
    }

    /** A press of a key already held, after a key-state reading that changed nothing: the
        keyboard repeating a held key. */
    bool isAutoRepeat (const Instrument& in, const KeyName& name)
    {
        return ! in.heldKeys.lastPollChangedKeys() && ! name.empty() && in.heldKeys.activeKeys().count (name) > 0;
    }

    void handleGeneralKey (Instrument& in, const KeyPress& key, bool repeat)
    {
        const auto name = keyNameForText (key.textCharacter);

        if (in.groups.globalOctaveKeys.count (name) > 0)
            in.applyGlobalOctaveShift (name);

        own::heldKeys (in).recordKeyActivity (in.now());

        // The poll never sees a shifted character (it takes nothing under a modifier), so the
        // press is where such a key enters the chord.
        if (! name.empty())
            own::heldKeys (in).addKey (name);

        in.log ("Key Pressed: ", name, " | Key Code: ", key.keyCode, " | Active Keys: ", keyList (in.heldKeys.activeKeys()));

        closeKeyPress (in, repeat);
    }
}

bool Instrument::keyPressed (const KeyPress& key)
{
    LogBatch batch (logSink);
    const HostEntry entry (*this);
    const auto code = key.keyCode;

    if (isQKey (code) && key.commandDown)
    {
        panel.requestQuit();
    }
    else if (isArrowKey (code))
    {
        handleArrowKey (*this, code);
    }
    else if (isQKey (code))
    {
        handleQKey (*this);
    }
    else if (code == 32)
    {
        const bool repeat = isAutoRepeat (*this, "space");
        heldKeysState.addKey ("space");
        heldKeysState.recordKeyActivity (now());
        log ("Space key detected, using 'space' string instead of literal space");
        closeKeyPress (*this, repeat);
    }
    else if (code == 56 || code == 57 || code == 48)
    {
        handleTranspositionKey (*this, code);
    }
    else
    {
        const bool repeat = isAutoRepeat (*this, keyNameForText (key.textCharacter));

        if (code == 52)
        {
            heldKeysState.addKey ("4");
            heldKeysState.recordKeyActivity (now());
            log ("KEY '4' PRESSED - handled through regular key mapping");
        }

        handleGeneralKey (*this, key, repeat);
    }

    return true;
}

} // namespace quill
