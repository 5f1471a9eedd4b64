// Breath play: the held fingering chooses the note, the breath starts and ends it. A breath
// rising to the onset level starts the chosen note at once when the fingering has settled, and
// otherwise the note the fingering window decides as it closes; a breath falling below the
// release level ends the note even with the keys held. The breath level goes out as the breath
// controller on channel 1, changes only.

#include "core/breath/BreathGate.h"
#include "core/midi/ReasonGone.h"

#include <algorithm>

namespace quill
{

namespace
{
    constexpr int outputChannel = 1;
    constexpr int breathController = 2;
    constexpr int expressionController = 11;
    constexpr int breathReleaseVelocity = 64;

    bool breathPlayOn (const Instrument& in)
    {
        return in.settings.breathSource != BreathSource::off;
    }

    /** The breath controller (and expression, when asked for) on channel 1, when it changed or
        the output may have lost it (opened anew, its controllers reset). */
    void sendBreathController (Instrument& in, int value)
    {
        const auto epoch = in.devices.outputEpoch();

        if (! in.settings.midiActive || (value == in.breath.lastSentController() && epoch == in.breath.lastSentEpoch()))
            return;

        in.sendMidiMessage (MidiMessage::controller (outputChannel, breathController, value));

        if (in.settings.breathAlsoSendsExpression)
            in.sendMidiMessage (MidiMessage::controller (outputChannel, expressionController, value));

        own::breath (in).controllerSent (value, epoch);
    }

    /** A breath controller left above zero would keep a synth's sound open: it goes back to 0. */
    void zeroBreathController (Instrument& in)
    {
        if (in.breath.lastSentController() > 0)
            sendBreathController (in, 0);
    }

    /** Notes that sound on besides the current one (a tap on its short life, the old note of a
        legato not yet ended) had only the breath behind them: they end with it, unless a hold
        holds them, rather than when their timing says. */
    void endNotesBesideCurrent (Instrument& in, NoteReason gone)
    {
        if (! in.settings.midiActive)
            return;

        const auto tracked = in.sounding.trackedNotes();

        for (const int note : tracked)
        {
            if (note == in.sounding.currentNote() || ! in.sounding.strikes().isSounding (note)
                || ! notes::reasonGone (own::sounding (in), in.playing(), note, gone, { notes::NoteOff::untrack, breathReleaseVelocity }).ended())
                continue;

            if (in.sounding.pendingNoteOff() == note)
                in.cancelPendingNoteOff();

            in.log ("Breath released: note off ", note);
        }
    }

    /** The breath no longer sounds the notes (gone: the breath, or the keys when breath play
        starts). A note-on waiting for its tick is dropped; the current note ends unless a hold
        keeps it (the note hold, when on, keeps it, and takes it when it has no note yet, as when
        the keys are let go), and stays chosen by the keys still held for the next onset. */
    void endBreathNote (Instrument& in, NoteReason gone)
    {
        const int current = in.sounding.currentNote();
        own::breath (in).awaitWindow (false);

        if (in.scheduler.hasQueuedNoteOn())
        {
            in.log ("Breath released: dropping queued note ", in.scheduler.queuedNote());
            in.cancelQueuedNoteOn();
        }

        endNotesBesideCurrent (in, gone);

        if (current == -1)
            return;

        // The note hold keeps whatever sounds under it; the Q hold only the note it took. A
        // current note whose note-on was still queued has nothing to end on the wire.
        if (! notes::reasonGone (own::sounding (in), in.playing(), current, gone, { notes::NoteOff::untrackIfSounding, breathReleaseVelocity }).ended())
        {
            in.log ("Breath released: hold keeps note ", current);
            return;
        }

        if (in.sounding.pendingNoteOff() == current)
            in.cancelPendingNoteOff();

        if (! in.heldKeys.activeKeys().empty())
            own::breath (in).chooseNote (current, in.heldKeys.activeKeys());

        own::sounding (in).setNoteSounding (false);
        in.clearSoundingNote();
        in.log ("Breath released: note off ", current);
    }

    /** The breath is gone for good: its note ends, and nothing sounds until it comes back. */
    void loseBreath (Instrument& in)
    {
        in.notice ("Breath source lost: breath play stopped");
        endBreathNote (in, NoteReason::breath);
        own::breath (in).lose();
        zeroBreathController (in);
        in.wakeScheduler();
    }

    /** The breath reached the onset level: a settled fingering sounds its note now; one still
        settling sounds when its window decides. */
    void strikeBreathNote (Instrument& in)
    {
        const int note = in.breath.fingeredNote();
        const int current = in.sounding.currentNote();

        // A hold that keeps an older note gives way to the note the breath starts now; a hold that
        // keeps this very note has it sounding already.
        const bool replacesHeldNote = current != -1 && current != note && in.isHeld (current);

        if (note == -1 || (current != -1 && ! replacesHeldNote) || ! in.settings.midiActive)
            return;

        if (in.scheduler.hasQueuedNoteOn() || in.heldKeys.activeKeys() != in.breath.fingeredKeys())
        {
            in.log ("Breath onset: fingering still settling");
            return;
        }

        const auto velocity = in.breath.onsetVelocity();

        // The strike ends the held note; the note hold moves on to the new one, and a new note
        // ends the Q hold.
        in.sendNoteOn (note, velocity);

        if (replacesHeldNote)
        {
            if (in.sounding.pendingNoteOff() == current)
                in.cancelPendingNoteOff();

            if (in.sounding.noteHold.isOn())
                own::sounding (in).noteHold.hold (note, Instrument::noteNameFor (note));

            if (in.sounding.qHold.isOn())
            {
                own::sounding (in).qHold.stop();
                own::sounding (in).qHold.forgetNote();
            }

            in.log ("Breath onset: ", note, " takes over from held note ", current);
        }

        const auto t = in.now();
        own::sounding (in).makeCurrent (note, Instrument::noteNameFor (note));
        own::sounding (in).noteStruck (t);
        own::scheduler (in).recordActivity (t);
        own::resolver (in).setStableFingering (in.heldKeys.activeKeys());
        in.panel.repaint();
        in.log ("Breath onset: note on ", note, " (velocity: ", velocity, ")");
    }

    /** The onset, struck now or left to the fingering window still open: that window's closing
        then strikes the note it decides without a further latency. */
    void startBreathNote (Instrument& in)
    {
        strikeBreathNote (in);

        const bool struck = in.sounding.currentNote() != -1 && in.sounding.strikes().isSounding (in.sounding.currentNote());
        own::breath (in).awaitWindow (! struck && in.resolver.dynamicWindowActive() && in.settings.midiActive);
    }
}

//==============================================================================
namespace breath
{
    bool gateClosed (const Instrument& in)
    {
        return (breathPlayOn (in) && ! in.breath.breathing()) || in.breath.waitsForKeysUp();
    }

    bool keepsNoteForBreath (Instrument& in, int finalNote)
    {
        if (! gateClosed (in))
            return false;

        if (finalNote != in.breath.fingeredNote())
            in.log ("Breath: note ", finalNote, " waits for breath");

        own::breath (in).chooseNote (finalNote, in.heldKeys.activeKeys());
        own::resolver (in).setStableFingering (in.heldKeys.activeKeys());
        return true;
    }

    bool onsetAwaitedWindow (Instrument& in)
    {
        // A breath that came while the window decided, or that was already sounding when the
        // fingering was pressed: either way the note is due as the window closes, so an earlier
        // breath never gives a later note than one just after the window.
        const bool awaited = breathPlayOn (in) && in.breath.breathing();
        own::breath (in).awaitWindow (false);
        return awaited;
    }

    void fingeringGone (Instrument& in)
    {
        own::breath (in).forgetNote();
        own::breath (in).awaitWindow (false);

        // The fingering held when breath play ended is let go once no playing key is down: an
        // octave key or the Q key still held belongs to no fingering, and the next one plays.
        // Keys a focus loss counted as let go are known to be up only once read again.
        const auto& keys = in.heldKeys.activeKeys();
        const auto& groups = in.groups;

        if (in.breath.keysHeldAtFocusLoss().empty()
            && std::none_of (keys.begin(), keys.end(), [&groups] (const KeyName& key) { return groups.isPlayingKey (key); }))
            own::breath (in).waitForKeysUp (false);
    }

    void focusTookKeys (Instrument& in, const KeySet& heldAtLoss, bool wasWaiting)
    {
        own::breath (in).focusTookKeys (heldAtLoss);

        if (wasWaiting)
            own::breath (in).waitForKeysUp (true);
    }

    void keysReadAgain (Instrument& in, const KeySet& newKeys)
    {
        const auto heldAtLoss = in.breath.keysHeldAtFocusLoss();

        if (heldAtLoss.empty())
            return;

        own::breath (in).keysReadAgain();

        const bool stillDown = std::any_of (heldAtLoss.begin(), heldAtLoss.end(),
                                            [&newKeys] (const KeyName& key) { return newKeys.count (key) != 0; });

        if (! stillDown)
            own::breath (in).waitForKeysUp (false);
    }

    void pitchMoved (Instrument& in)
    {
        if (breathPlayOn (in))
            own::breath (in).forgetNote();
    }

    bool heldNoteEnded (Instrument& in, int note)
    {
        if (! breathPlayOn (in) || in.sounding.currentNote() != note)
            return false;

        if (! in.heldKeys.activeKeys().empty())
            own::breath (in).chooseNote (note, in.heldKeys.activeKeys());

        if (in.sounding.pendingNoteOff() == note)
            in.cancelPendingNoteOff();

        own::sounding (in).setNoteSounding (false);
        in.clearSoundingNote();
        return true;
    }

    void midiInputGone (Instrument& in)
    {
        if (in.settings.breathSource == BreathSource::midi)
            loseBreath (in);
    }

    bool legatoOverlaps (const Instrument& in)
    {
        return breathPlayOn (in) && in.breath.breathing();
    }

    void silenced (Instrument& in, bool expressionZeroed)
    {
        const auto epoch = in.devices.outputEpoch();

        // An output opened anew or reset since the last value never had it, or has it at 0.
        if (in.breath.lastSentController() <= 0 || in.breath.lastSentEpoch() != epoch || ! in.hasOpenOutput())
            return;

        in.sendMidiMessage (MidiMessage::controller (outputChannel, breathController, 0));

        if (in.settings.breathAlsoSendsExpression && ! expressionZeroed)
            in.sendMidiMessage (MidiMessage::controller (outputChannel, expressionController, 0));

        own::breath (in).controllerSent (0, epoch);
    }

    int queuedNoteVelocity (const Instrument& in, int keyVelocity)
    {
        return breathPlayOn (in) ? in.breath.onsetVelocity() : keyVelocity;
    }

    void beforeNoteOn (Instrument& in)
    {
        if (breathPlayOn (in))
            sendBreathController (in, in.breath.level());
    }
}

//==============================================================================
void Instrument::setBreathSource (BreathSource source)
{
    const HostEntry entry (*this);

    if (source == settings.breathSource)
        return;

    notice (line ("Breath source: ", breathSourceName (source)));
    breathPipelineState.sourceChanged (source);

    // Whichever way the change goes, a note breath or keys were sounding has lost its owner.
    endBreathNote (*this, breathPlayOn (*this) ? NoteReason::breath : NoteReason::keys);
    breathState.lose();
    zeroBreathController (*this);
    settings.breathSource = source;

    // Keys still held when breath play ends must not start a note the player never breathed:
    // they sound again once let go and pressed anew. Keys a focus loss counted as let go may
    // still be down (the switch is made in a dialog that took the focus): the same.
    if (source == BreathSource::off && (! heldKeys.activeKeys().empty() || ! breathState.keysHeldAtFocusLoss().empty()))
        breathState.waitForKeysUp (true);

    if (source != BreathSource::off)
        breathState.waitForKeysUp (false);

    wakeScheduler();
}

void Instrument::breathChanged (int level)
{
    const HostEntry entry (*this);

    if (! breathPlayOn (*this))
        return;

    const auto edge = breathState.follow (level, now());

    // The controller goes first, so that a note starts at the breath's own level.
    sendBreathController (*this, breath.level());

    if (edge == BreathState::Edge::none)
        return;

    if (edge == BreathState::Edge::onset)
        startBreathNote (*this);
    else
        endBreathNote (*this, NoteReason::breath);

    wakeScheduler();
}

void Instrument::breathSourceLost()
{
    const HostEntry entry (*this);

    if (! breathPlayOn (*this))
        return;

    loseBreath (*this);
}

} // namespace quill
