// What happens to the sound once the held keys have been resolved: keep, hold, release, glide
// to the new note at once (legato), or queue the new note for the scheduler.

#include "core/instrument/NoteDecisions.h"
#include "core/breath/BreathGate.h"
#include "core/midi/ReasonGone.h"

#include <algorithm>

namespace quill::decisions
{

namespace
{
    constexpr int directReleaseVelocity = 64;
    constexpr std::uint32_t legatoOverlapMs = 15;
    constexpr int holdProtectionWindowMs = 300;
    constexpr std::uint32_t sameNoteReleaseGuardMs = 101;

    void setCurrentNote (Instrument& instrument, int note)
    {
        own::sounding (instrument).makeCurrent (note, Instrument::noteNameFor (note));
    }

    /** Notes 61, 64 and 73 (c#, e, c#) speak too loudly on a legato change; they get 60. */
    /** The slider's velocity, or under breath play the breath's; three notes always softer. */
    int legatoVelocityFor (const Instrument& instrument, int note)
    {
        return fingering::velocityFor (instrument.fingeringMap(), note, breath::queuedNoteVelocity (instrument.breath, instrument.settings));
    }

    //==============================================================================
    /** A fingering held through a global octave change moves to the new octave without a gap.
        Returns true when the call is over. */
    bool applyOctaveShiftLegato (Instrument& instrument, int finalNote)
    {
        // A control may have ended the note while the fingering stayed held: there is nothing to
        // move, so the fingering starts a note of its own.
        if (instrument.sounding.currentNote() == -1)
            return false;

        if (! instrument.heldKeys.octaveShiftTracking()
            || instrument.heldKeys.activeKeys().empty()
            || instrument.heldKeys.activeKeys() != instrument.heldKeys.octaveShiftKeys()
            || finalNote == instrument.sounding.currentNote())
            return false;

        const auto newName = Instrument::noteNameFor (finalNote);
        instrument.log ("OCTAVE SHIFT LEGATO: Smoothly transitioning from ", instrument.sounding.currentNote(),
                              " (", instrument.sounding.currentNoteName(), ") to ", finalNote, " (", newName, ")");

        if (! instrument.settings.midiActive)
            return true;

        const int oldNote = instrument.sounding.currentNote();
        own::sounding (instrument).swapNotes (oldNote, finalNote, std::min (instrument.settings.velocity & 0xff, 127), directReleaseVelocity);

        // The old note may not have been struck yet; its queued note-on must not strike it
        // after the swap, where nothing would ever release it.
        instrument.cancelQueuedNoteOn();
        own::scheduler (instrument).recordActivity (instrument.now());
        setCurrentNote (instrument, finalNote);
        own::resolver (instrument).setStableFingering (instrument.heldKeys.activeKeys());
        instrument.panel.repaint();
        return true;
    }

    void logTemporaryOctaveChange (Instrument& instrument, int finalNote, const Chord& chord)
    {
        if (chord.tempOctaveUp && ! chord.tempOctaveDown)
            instrument.log ("[TEMP OCTAVE SHIFT UP] Applied! New note = ", finalNote);
        else if (chord.tempOctaveDown && ! chord.tempOctaveUp)
            instrument.log ("[TEMP OCTAVE SHIFT DOWN] Applied! New note = ", finalNote);

        instrument.log ("Global octave shift: ", instrument.heldKeys.globalOctaveShift(), ", Final note: ", finalNote);
    }

    /** The old note is let go 15 ms after the change so the two overlap, unless hold mode keeps it. */
    void scheduleLegatoNoteOff (Instrument& instrument, std::uint32_t t2)
    {
        const int oldNote = instrument.sounding.currentNote();

        if (oldNote == -1)
            return;

        if (instrument.sounding.noteHold.keeps (oldNote))
        {
            instrument.log ("NOTE HOLD MODE: Not scheduling note-off for held note ", oldNote);
            return;
        }

        instrument.schedulePendingNoteOff (oldNote, t2 + legatoOverlapMs);
        instrument.log ("Scheduling legato note-off for: ", oldNote, " with 15ms fixed overlap for legato effect");
    }

    void logLatency (Instrument& instrument, const Chord& chord)
    {
        static const KeySet rightSingles { "n", "m", "[" };
        static const KeySet leftSingles { "s", "d", "f" };

        instrument.log ("Using consistent latency for all notes: ", instrument.settings.latencyMs, "ms");

        const bool rightSingle = chord.rightKeys.size() == 1 && rightSingles.count (*chord.rightKeys.begin()) > 0;
        const bool leftSingle = chord.leftKeys.size() == 1 && leftSingles.count (*chord.leftKeys.begin()) > 0;

        if (chord.leftOnly() || chord.rightOnly())
            instrument.log ("Direct hand transition detected - using consistent latency");
        else if (rightSingle)
            instrument.log ("Right hand single key detected - using consistent latency");
        else if (leftSingle)
            instrument.log ("Left hand single key detected - using consistent latency");
        else
            instrument.log ("Standard note - using consistent latency");
    }

    /** Hold mode moves its hold to the new note; a different note it was holding is let go,
        and the scheduler is kept from re-striking during the protection window. */
    void moveNoteHold (Instrument& instrument, int finalNote, std::uint32_t t2)
    {
        // The held note may be the very note just struck (a move through an octave key and
        // back): that one stays.
        if (instrument.sounding.noteHold.note() != instrument.sounding.currentNote() && instrument.sounding.noteHold.note() != finalNote)
        {
            own::sounding (instrument).noteHold.startTransition (t2);
            instrument.log ("NOTE HOLD TRANSITION: Starting protection window for ", holdProtectionWindowMs, "ms");
            instrument.sendNoteOff (instrument.sounding.noteHold.note());
            instrument.log ("NOTE HOLD MODE: Releasing previously held note ", instrument.sounding.noteHold.note(),
                                  " (", instrument.sounding.noteHold.noteName(), ")");
        }

        own::sounding (instrument).noteHold.hold (finalNote, Instrument::noteNameFor (finalNote), instrument.now());
        instrument.log ("NOTE HOLD MODE: Now holding new note ", instrument.sounding.noteHold.note(), " (", instrument.sounding.noteHold.noteName(), ")");
    }

    /** Playing a new note ends the Q-key hold. Its note is let go unless it is the old note
        (released by the legato step itself) or the new one, just struck. */
    void endQHold (Instrument& instrument, int finalNote)
    {
        own::sounding (instrument).qHold.stop();

        if (instrument.sounding.qHold.note() != -1 && instrument.sounding.qHold.note() != instrument.sounding.currentNote()
            && instrument.sounding.qHold.note() != finalNote)
        {
            own::sounding (instrument).endNote (instrument.sounding.qHold.note(), directReleaseVelocity);
            instrument.log ("Releasing held note ", instrument.sounding.qHold.note(), " (", instrument.sounding.qHold.noteName(), ")");
        }

        own::sounding (instrument).qHold.forgetNote();
        instrument.log ("NOTE HOLD DEACTIVATED: New note played");
    }

    /** From one sounding note to another: the new note starts now and the old one stops now. */
    void applyDirectLegato (Instrument& instrument, int finalNote, std::uint32_t t2)
    {
        const int oldNote = instrument.sounding.currentNote();

        instrument.log ("DIRECT LEGATO TRANSITION: From note ", oldNote, " to note ", finalNote);
        const int noteVelocity = legatoVelocityFor (instrument, finalNote);

        if (instrument.sounding.noteHold.isOn() && (instrument.sounding.noteHold.note() == -1 || instrument.sounding.noteHold.note() != oldNote))
            instrument.log ("NOTE HOLD MODE: Allowing note retrigger as part of hold mode transition");

        if (breath::legatoOverlaps (instrument.breath, instrument.settings))
        {
            breath::beforeNoteOn (own::breath (instrument), instrument.settings, instrument.devices, own::sounding (instrument));
            own::sounding (instrument).strikeOverlapping (finalNote, noteVelocity, instrument.now());
        }
        else
        {
            instrument.sendNoteOn (finalNote, noteVelocity);
        }

        if (instrument.sounding.noteHold.hasNote())
            moveNoteHold (instrument, finalNote, t2);

        if (instrument.sounding.qHold.isOn())
            endQHold (instrument, finalNote);

        own::sounding (instrument).release (oldNote, directReleaseVelocity);

        // The old note has just been released: the legato note-off scheduled for it is dropped.
        if (instrument.sounding.pendingNoteOff() == oldNote)
            instrument.cancelPendingNoteOff();

        setCurrentNote (instrument, finalNote);
        own::scheduler (instrument).recordActivity (t2);
        own::sounding (instrument).setNoteSounding (true);
        instrument.cancelQueuedNoteOn();
    }

    /** The current note no longer sounds and no note-on for it waits in the queue. */
    bool wasEndedMeanwhile (const Instrument& instrument, int note)
    {
        return instrument.settings.midiActive
            && ! instrument.sounding.strikes().isSounding (note)
            && ! (instrument.scheduler.isQueued (note));
    }

    enum class AfterHoldCheck { callOver, queue, closeWithoutQueue };

    AfterHoldCheck decideQueueing (Instrument& instrument, int finalNote)
    {
        const std::uint32_t t3 = instrument.now();

        if (instrument.sounding.noteHold.isOn())
        {
            if (finalNote == instrument.sounding.noteHold.note()
                && ! instrument.heldKeys.activeKeys().empty()
                && (! instrument.sounding.noteHold.noteTime()
                    || (std::uint32_t) (t3 - *instrument.sounding.noteHold.noteTime()) >= sameNoteReleaseGuardMs))
            {
                // Playing the held note again releases it (but not right after taking it).
                instrument.log ("NOTE HOLD MODE: Same note played - releasing held note ", instrument.sounding.noteHold.note(),
                                      " (", instrument.sounding.noteHold.noteName(), ")");

                if (instrument.settings.midiActive)
                {
                    own::sounding (instrument).endNote (instrument.sounding.noteHold.note(), directReleaseVelocity);
                    own::sounding (instrument).noteHold.forgetNote();
                    instrument.clearSoundingNote();
                }

                return AfterHoldCheck::callOver;
            }

            if (instrument.sounding.currentNote() == finalNote)
            {
                instrument.log ("NOTE HOLD MODE: Skipping duplicate note ", finalNote, " to prevent double-triggering");
                instrument.cancelQueuedNoteOn();
                return AfterHoldCheck::closeWithoutQueue;
            }

            if (instrument.sounding.currentNote() == -1)
                return AfterHoldCheck::queue;

            instrument.cancelQueuedNoteOn();
            return AfterHoldCheck::closeWithoutQueue;
        }

        if (instrument.sounding.currentNote() == -1 || instrument.sounding.currentNote() == finalNote)
            return AfterHoldCheck::queue;

        instrument.cancelQueuedNoteOn();
        return AfterHoldCheck::closeWithoutQueue;
    }

    /** A first note sounds one latency after its fingering window fell due, two after its keys
        settled. A tick that decides the chord late (the machine kept the message thread from
        running) has already spent part of that wait: the note is queued for what is left of it. */
    void queueNote (Instrument& instrument, int finalNote, std::uint32_t decidedLateMs)
    {
        const auto latency = instrument.settings.latencyMs;
        const auto delay = latency - static_cast<int> (std::min<std::uint32_t> (decidedLateMs, static_cast<std::uint32_t> (latency)));
        instrument.queueNoteOn (finalNote, delay);
        instrument.log ("Queuing new note ", finalNote, " to play in ", latency, "ms");

        if (decidedLateMs > 0)
            instrument.log ("Decided ", static_cast<int> (decidedLateMs), "ms late: note due in ", delay, "ms");
    }

    /** How long after its window fell due the chord is being decided. */
    std::uint32_t decidedLate (const Instrument& instrument, const Chord& chord)
    {
        const auto late = static_cast<std::int32_t> (instrument.now() - chord.windowDue);
        return static_cast<std::uint32_t> (std::max (late, 0));
    }

    void closeNoteChange (Instrument& instrument, int finalNote, const Chord& chord)
    {
        if (chord.rightOnly())
            instrument.log ("RIGHT TO LEFT TRANSITION: Note queued with consistent latency ", instrument.settings.latencyMs, "ms");
        else if (chord.leftOnly())
            instrument.log ("LEFT TO RIGHT TRANSITION: Note queued with consistent latency ", instrument.settings.latencyMs, "ms");
        else
            instrument.log ("NOTE QUEUED: With consistent latency ", instrument.settings.latencyMs, "ms");

        instrument.log ("Queuing note ", finalNote, " to play in ", instrument.settings.latencyMs, "ms");

        setCurrentNote (instrument, finalNote);
        own::resolver (instrument).setStableFingering (instrument.heldKeys.activeKeys());
        instrument.panel.repaint();
        own::heldKeys (instrument).rememberRightHandKeys (chord.rightKeys);
        instrument.restartScheduler (2);
    }
}

//==============================================================================
void applyNoKeysHeldRule (Instrument& instrument)
{
    breath::fingeringGone (own::breath (instrument), instrument.heldKeys.activeKeys(), instrument.groups);

    if (instrument.sounding.currentNote() == -1 || instrument.scheduler.hasQueuedNoteOn())
    {
        if (instrument.scheduler.hasQueuedNoteOn())
            instrument.log ("Keys released but note is queued - preserving queued note");

        return;
    }

    // While the Q hold is on, this second look leaves the current note as the last key up left
    // it: ended already on the wire, held, or a tap the hold lets sound.
    if (! instrument.sounding.noteHold.isOn() && instrument.sounding.qHold.isOn())
    {
        if (instrument.sounding.qHold.note() != -1)
            instrument.log ("NOTE HOLD ACTIVE in processCurrentKeys: Sustaining note ", instrument.sounding.qHold.note(),
                                  " (", instrument.sounding.qHold.noteName(), ")", " even though keys are released");
        else
            instrument.log ("NOTE HOLD ACTIVE in processCurrentKeys: Sustaining note ", instrument.sounding.currentNote(),
                                  " even though keys are released");

        return;
    }

    const int note = instrument.sounding.currentNote();
    const auto after = notes::reasonGone (own::sounding (instrument), instrument.playing(), note, NoteReason::keys, { notes::NoteOff::keepTracked, directReleaseVelocity });

    if (after.noteHoldTookIt)
    {
        instrument.log ("NOTE HOLD MODE in processCurrentKeys: Now holding note ", instrument.sounding.noteHold.note(),
                              " (", instrument.sounding.noteHold.noteName(), ")");
    }
    else if (! after.ended())
    {
        instrument.log ("NOTE HOLD MODE in processCurrentKeys: Sustaining note ", instrument.sounding.noteHold.note(),
                              " (", instrument.sounding.noteHold.noteName(), ")", " even though keys are released");
    }
    else if (instrument.settings.midiActive)
    {
        instrument.log ("Note Off with natural release: ", note);
        instrument.clearSoundingNote();
    }
}

void applyNoChordRule (Instrument& instrument)
{
    breath::fingeringGone (own::breath (instrument), instrument.heldKeys.activeKeys(), instrument.groups);
    const int note = instrument.sounding.currentNote();

    // A note-on still queued stays queued, even with an octave key or "q" held: the player
    // tapped it, so it sounds, and the scheduler gives it a short life since it is no longer
    // the current note when it commits.
    if (note == -1)
        return;

    if (instrument.settings.midiActive)
        own::sounding (instrument).endNote (note, directReleaseVelocity);

    instrument.log ("Note Off: ", note);
    instrument.clearSoundingNote();
}

void applyNoValidMappingRule (Instrument& instrument)
{
    breath::fingeringGone (own::breath (instrument), instrument.heldKeys.activeKeys(), instrument.groups);
    const int note = instrument.sounding.currentNote();

    // Keys are held, so a note-on still queued for the released note would never be ended.
    instrument.cancelQueuedNoteOn();

    if (note != -1)
    {
        if (instrument.settings.midiActive)
        {
            own::sounding (instrument).endNote (note, directReleaseVelocity);
            instrument.log ("No valid mapping. Note Off with natural release: ", note);
        }
        else
        {
            instrument.log ("No valid mapping. Note Off (MIDI inactive): ", note);
        }

        instrument.clearSoundingNote();
    }

    own::resolver (instrument).clearStableFingering();
}

void applyNoteChange (Instrument& instrument, int finalNote, const Chord& chord)
{
    const bool breathAwaitedWindow = breath::onsetAwaitedWindow (own::breath (instrument), instrument.settings);

    // Under breath play without breath, the fingers only choose the note the next breath sounds.
    if (breath::keepsNoteForBreath (own::breath (instrument), instrument.settings, own::resolver (instrument), instrument.heldKeys.activeKeys(), own::log (instrument), finalNote))
        return;

    if (applyOctaveShiftLegato (instrument, finalNote))
        return;

    if (finalNote == instrument.sounding.currentNote())
    {
        if (! wasEndedMeanwhile (instrument, finalNote))
        {
            instrument.log ("Holding same note: ", finalNote);
            own::resolver (instrument).setStableFingering (instrument.heldKeys.activeKeys());
            own::resolver (instrument).closingHeldItsNote (closingInputsOf (instrument));
            return;
        }

        // The keys were let go and pressed again before the resolver saw the release: the note
        // has been ended on the wire, so this is a new note, not the same one going on.
        instrument.log ("Note ", finalNote, " was released meanwhile - playing it again");
        instrument.clearSoundingNote();
    }

    logTemporaryOctaveChange (instrument, finalNote, chord);
    const std::uint32_t t2 = instrument.now();

    scheduleLegatoNoteOff (instrument, t2);
    logLatency (instrument, chord);

    // After a direct legato the new note has sounded already; it is queued again a whole latency on.
    const bool firstNote = instrument.sounding.currentNote() == -1;

    if (! firstNote && instrument.sounding.currentNote() != finalNote && instrument.settings.midiActive)
        applyDirectLegato (instrument, finalNote, t2);

    switch (decideQueueing (instrument, finalNote))
    {
        case AfterHoldCheck::callOver:
            return;

        case AfterHoldCheck::queue:
            if (firstNote && breathAwaitedWindow)
            {
                // The breath came while the window decided: its note strikes now, never later
                // than a breath just after the window would strike it.
                instrument.queueNoteOn (finalNote, 0);
                instrument.log ("Breath onset waited for the fingering window: note ", finalNote, " due now");
            }
            else
            {
                queueNote (instrument, finalNote, firstNote ? decidedLate (instrument, chord) : 0);
            }
            break;

        case AfterHoldCheck::closeWithoutQueue:
            break;
    }

    closeNoteChange (instrument, finalNote, chord);
}

} // namespace quill::decisions
