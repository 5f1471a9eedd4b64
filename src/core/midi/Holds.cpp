// The note hold as one intent: the arrow keys and the hold switch both set it through here.

#include "../InstrumentParts.h"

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

    /** The hold went off: its note ends, unless the keys held now still play it (then only the
        hold ends). With MIDI off nothing is sent and the hold keeps its note. */
    void releaseNoteHoldNote (Instrument& in)
    {
        const auto note = in.sounding.noteHold.note();

        if (note == -1 || ! in.settings.midiActive)
            return;

        const auto& name = in.sounding.noteHold.noteName();

        if (in.isStillPlayed (note))
        {
            in.log ("Hold ended: note ", note, " (", name, ") goes on under the keys held");
        }
        else
        {
            own::sounding (in).endNote (note, 64);
            in.log ("Releasing held note ", note, " (", name, ")");

            if (in.sounding.currentNote() == note)
                own::sounding (in).clearCurrentNote();
        }

        own::sounding (in).noteHold.forgetNote();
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

    releaseNoteHoldNote (*this);
}

} // namespace quill
