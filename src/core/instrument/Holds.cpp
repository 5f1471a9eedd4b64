// The two holds as intents: the arrow keys and the hold switch both set the note hold through
// here, and the Q key its own hold. A hold that goes off ends its note through one path.

#include "core/InstrumentParts.h"
#include "core/instrument/Breath.h"
#include "core/midi/ReasonGone.h"

namespace quill
{

namespace
{
    /** How each control that sets the note hold says so. */
    struct HoldControlRule
    {
        const char* lineOn;
        const char* lineOff;
        bool showsOnSwitch;        ///< the hold switch is set to match (it was not the one clicked)
        bool endsProtectionWindow; ///< switching off also closes the window of a legato move under the hold
    };

    const HoldControlRule& ruleFor (HoldControl control)
    {
        static const HoldControlRule arrowKeys { "RIGHT ARROW: Note Hold Mode ON", "LEFT ARROW: Note Hold Mode OFF", true, false };
        static const HoldControlRule holdSwitch { "Note Hold Mode: ACTIVATED", "Note Hold Mode: DEACTIVATED", false, true };

        return control == HoldControl::arrowKeys ? arrowKeys : holdSwitch;
    }

    enum class HoldKind { noteHold, qHold };

    /** A hold let go of its note (its reason has gone): the note ends when that was its last
        reason, and sounds on while the keys held now or the other hold still keep it. With MIDI
        off nothing is sent and the hold keeps its note. The note hold's note stops being the current one when it ends; the Q hold's
        current note is left to the resolver's own release. */
    void releaseHeldNote (Instrument& in, HoldKind kind)
    {
        const bool noteHold = kind == HoldKind::noteHold;
        const auto note = noteHold ? in.sounding.noteHold.note() : in.sounding.qHold.note();

        if (note == -1 || ! in.settings.midiActive)
            return;

        const auto& name = noteHold ? in.sounding.noteHold.noteName() : in.sounding.qHold.noteName();
        const auto gone = noteHold ? NoteReason::noteHold : NoteReason::qHold;

        if (! notes::reasonGone (own::sounding (in), in.playing(), note, gone, { notes::NoteOff::keepTracked, 64 }).ended())
        {
            in.log ("Hold ended: note ", note, " (", name, ") goes on under the keys held");
        }
        else
        {
            in.log (noteHold ? "Releasing held note " : "Q KEY: Releasing held note ", note, " (", name, ")");

            // Under breath play the held keys keep nothing sounding: the note is over either way.
            if (! breath::heldNoteEnded (in, note) && noteHold && in.sounding.currentNote() == note)
                own::sounding (in).clearCurrentNote();
        }

        if (noteHold)
            own::sounding (in).noteHold.forgetNote();
        else
            own::sounding (in).qHold.forgetNote();

        in.panel.repaint();
    }
}

void Instrument::setNoteHold (bool on, HoldControl from)
{
    const auto& rule = ruleFor (from);
    soundingState.noteHold.switchTo (on);

    if (rule.showsOnSwitch)
        panel.setToggleState (Toggle::hold, on);

    log (on ? rule.lineOn : rule.lineOff);

    if (on)
        return;

    if (rule.endsProtectionWindow)
        soundingState.noteHold.endTransition();

    releaseHeldNote (*this, HoldKind::noteHold);
}

void Instrument::setQHold (bool on)
{
    if (on)
    {
        soundingState.qHold.start (sounding.currentNote(), sounding.currentNoteName());
        log ("Q KEY: Note hold activated for ", sounding.qHold.note(), " (", sounding.qHold.noteName(), ")");
        return;
    }

    soundingState.qHold.stop();
    releaseHeldNote (*this, HoldKind::qHold);
}

} // namespace quill
