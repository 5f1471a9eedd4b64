#include "core/ui/ControlIntents.h"

#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"

namespace quill::intents
{

namespace
{
    const char* onOff (bool on) { return on ? "ON" : "OFF"; }

    /** One of the two hidden saxophone switches: the transposition it stands for, its labels and
        its line. */
    struct SaxophoneSwitch
    {
        Toggle toggle;
        Transposition transposition;
        const char* textOn;
        const char* textOff;
        const char* logPrefix;
        const char* keyboardLine; ///< written when the key that chooses it is pressed

        bool isOn (Transposition t) const { return t == transposition; }
    };

    const SaxophoneSwitch altoSwitch { Toggle::alto, Transposition::ebAlto(), "Eb ALTO ON", "Eb ALTO",
                                       "Eb Alto Saxophone Transposition: ", "KEY 8: Eb Alto Sax Transposition ON" };
    const SaxophoneSwitch tenorSwitch { Toggle::tenor, Transposition::bbTenor(), "Bb TENOR ON", "Bb TENOR",
                                        "Bb Tenor Saxophone Transposition: ", "KEY 9: Bb Tenor Sax Transposition ON" };
    const SaxophoneSwitch* const saxophoneSwitches[] = { &altoSwitch, &tenorSwitch };

    constexpr const char* keyboardResetLine = "KEY 0: Reset to Default Transposition";

    /** The switch the player clicked, if the change comes from one. */
    const SaxophoneSwitch* clickedSwitch (TranspositionControl from)
    {
        switch (from)
        {
            case TranspositionControl::altoSwitch:  return &altoSwitch;
            case TranspositionControl::tenorSwitch: return &tenorSwitch;
            case TranspositionControl::keyboard:
            case TranspositionControl::keyList:     break;
        }

        return nullptr;
    }

    void showSwitchLabel (Instrument& in, const SaxophoneSwitch& sw, Transposition now)
    {
        in.panel.setToggleText (sw.toggle, sw.isOn (now) ? sw.textOn : sw.textOff);
    }

    void showSwitch (Instrument& in, const SaxophoneSwitch& sw, Transposition now)
    {
        in.panel.setToggleState (sw.toggle, sw.isOn (now));
        showSwitchLabel (in, sw, now);
    }

    /** The panel follows the change without running any callback. The key list keeps both
        switches in step and already shows its own choice; the keys and the switches set only
        the switches that change (a clicked switch shows its state already: it gets its label)
        and show the transposition in the key list. */
    void showTransposition (Instrument& in, Transposition before, Transposition now, TranspositionControl from)
    {
        const auto* clicked = clickedSwitch (from);

        for (const auto* sw : saxophoneSwitches)
        {
            if (sw == clicked)
                showSwitchLabel (in, *sw, now);
            else if (from == TranspositionControl::keyList || sw->isOn (before) != sw->isOn (now))
                showSwitch (in, *sw, now);
        }

        if (from != TranspositionControl::keyList)
            in.panel.showTransposition (now);
    }

    /** Silences every channel of the receiving synth before notes come back at a new pitch. */
    void sendTranspositionResetBurst (Instrument& in)
    {
        if (! in.hasOpenOutput())
            return;

        for (int channel = 1; channel <= 16; ++channel)
        {
            in.sendMidiMessage (MidiMessage::controller (channel, 123, 0));
            in.sendMidiMessage (MidiMessage::controller (channel, 121, 0));
        }

        own::devices (in).outputControllersReset();

        // Gives the synth time to act on the resets before anything else arrives.
        in.panel.pauseMessageThread (5);
    }

    bool soundingWhileMidiOn (const Instrument& in)
    {
        return in.sounding.currentNote() != -1 && in.settings.midiActive;
    }
}

void setTransposition (Instrument& in, Transposition to, TranspositionControl from, const std::string& keyListText)
{
    const auto before = in.settings.transposition;
    const auto* clicked = clickedSwitch (from);

    if (clicked != nullptr)
        in.performMidiCleanup (true);

    in.settings.transposition = to;
    breath::pitchMoved (own::breath (in), in.settings);
    showTransposition (in, before, to, from);

    // Whatever changes, the sounding note stops so that it does not go on at the old pitch.
    switch (from)
    {
        case TranspositionControl::keyboard:
            // A key that only brings a key chosen in the list back to concert pitch says nothing.
            if (before.isSaxophone() || to.isSaxophone())
            {
                in.log (to.isEbAlto() ? altoSwitch.keyboardLine
                                      : to.isBbTenor() ? tenorSwitch.keyboardLine : keyboardResetLine);

                if (soundingWhileMidiOn (in))
                    in.stopCurrentNote (0);
            }
            break;

        case TranspositionControl::altoSwitch:
        case TranspositionControl::tenorSwitch:
            sendTranspositionResetBurst (in);

            // The cleanup above skips everything while MIDI is off, but a note must never carry
            // on at the old pitch, so this release goes out whatever the MIDI switch says.
            if (in.sounding.currentNote() != -1)
                in.log ("Stopping note due to transposition change: ", in.stopCurrentNote (0));

            in.log (std::string (clicked->logPrefix), onOff (clicked->isOn (to)));
            in.panel.repaint();
            in.wakeScheduler();
            break;

        case TranspositionControl::keyList:
            if (soundingWhileMidiOn (in))
                in.log ("Stopping note due to key transposition change: ", in.stopCurrentNote (0));

            in.log ("Key Transposition changed to: ", keyListText, " (", to.semitones(), " semitones)");
            in.wakeScheduler();
            break;
    }
}

void setBassRow (Instrument& in, bool on, BassRowControl from)
{
    if (from == BassRowControl::keyboard)
        in.panel.setToggleState (Toggle::bass, on);

    in.settings.bassRowMode = on;
    in.log ("Bass Row Mode: ", onOff (on));
    in.panel.repaint();
    in.wakeScheduler();

    if (from == BassRowControl::keyboard)
        in.log (on ? "DOWN ARROW: Bass Row Mode ON" : "UP ARROW: Bass Row Mode OFF");
}

} // namespace quill::intents
