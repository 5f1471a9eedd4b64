// Breath play: the held fingering chooses the note, the breath starts and ends it. A breath
// rising to the onset level starts the chosen note at once when the fingering has settled, and
// otherwise the note the fingering window decides as it closes; a breath falling below the
// release level ends the note even with the keys held. The breath level goes out as the breath
// controller on channel 1, changes only (core/breath/BreathController.h).

#include "core/instrument/Breath.h"
#include "core/InstrumentParts.h"
#include "core/breath/BreathOnset.h"
#include "core/midi/ReasonGone.h"

namespace quill
{

namespace
{
    constexpr int breathReleaseVelocity = 64;

    bool breathPlayOn (const Instrument& in)
    {
        return breath::playsNotes (in.settings);
    }

    void sendBreathController (Instrument& in, int value)
    {
        breath::sendController (own::breath (in), in.settings, in.devices, own::sounding (in), value);
    }

    void zeroBreathController (Instrument& in)
    {
        breath::zeroController (own::breath (in), in.settings, in.devices, own::sounding (in));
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
        const auto onset = breath::onsetFor (in.breath, in.settings, in.sounding, in.scheduler.hasQueuedNoteOn(), in.heldKeys.activeKeys());

        if (onset.action == breath::Onset::Action::settling)
            in.log ("Breath onset: fingering still settling");

        if (onset.action != breath::Onset::Action::strike)
            return;

        const int note = onset.note;
        const int held = onset.takesOverFrom;

        // The strike ends the held note; the note hold moves on to the new one, and a new note
        // ends the Q hold.
        in.sendNoteOn (note, onset.velocity);

        if (held != -1)
        {
            if (in.sounding.pendingNoteOff() == held)
                in.cancelPendingNoteOff();

            if (in.sounding.noteHold.isOn())
                own::sounding (in).noteHold.hold (note, Instrument::noteNameFor (note));

            if (in.sounding.qHold.isOn())
            {
                own::sounding (in).qHold.stop();
                own::sounding (in).qHold.forgetNote();
            }

            in.log ("Breath onset: ", note, " takes over from held note ", held);
        }

        const auto t = in.now();
        own::sounding (in).makeCurrent (note, Instrument::noteNameFor (note));
        own::sounding (in).noteStruck (t);
        own::scheduler (in).recordActivity (t);
        own::resolver (in).setStableFingering (in.heldKeys.activeKeys());
        in.panel.repaint();
        in.log ("Breath onset: note on ", note, " (velocity: ", onset.velocity, ")");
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
