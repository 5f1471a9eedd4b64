// The intents the keys and the panel's controls share: every control that changes the
// transposition or the bass row goes through these, so they agree on the state and on what the
// panel shows (ui/ControlIntents.h). Each control keeps its own way with the synth and the log.

#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"
#include "core/ui/ControlIntents.h"

namespace quill
{

namespace
{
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

    bool soundingWhileMidiOn (const SoundingNotes& sounding, const Settings& settings)
    {
        return sounding.currentNote() != -1 && settings.midiActive;
    }
}

void Instrument::setTransposition (Transposition to, TranspositionControl from, const std::string& keyListText)
{
    const auto before = settings.transposition;
    const bool clicked = intents::isSaxophoneSwitch (from);

    if (clicked)
        performMidiCleanup (true);

    settings.transposition = to;
    breath::pitchMoved (breathState, settings);
    intents::showTransposition (panel, before, to, from);

    // Whatever changes, the sounding note stops so that it does not go on at the old pitch.
    switch (from)
    {
        case TranspositionControl::keyboard:
            // A key that only brings a key chosen in the list back to concert pitch says nothing.
            if (before.isSaxophone() || to.isSaxophone())
            {
                log (intents::keyboardLine (to));

                if (soundingWhileMidiOn (sounding, settings))
                    stopCurrentNote (0);
            }
            break;

        case TranspositionControl::altoSwitch:
        case TranspositionControl::tenorSwitch:
            sendTranspositionResetBurst (*this);

            // The cleanup above skips everything while MIDI is off, but a note must never carry
            // on at the old pitch, so this release goes out whatever the MIDI switch says.
            if (sounding.currentNote() != -1)
                log ("Stopping note due to transposition change: ", stopCurrentNote (0));

            log (intents::switchLine (from, to));
            panel.repaint();
            wakeScheduler();
            break;

        case TranspositionControl::keyList:
            if (soundingWhileMidiOn (sounding, settings))
                log ("Stopping note due to key transposition change: ", stopCurrentNote (0));

            log ("Key Transposition changed to: ", keyListText, " (", to.semitones(), " semitones)");
            wakeScheduler();
            break;
    }
}

void Instrument::setBassRow (bool on, BassRowControl from)
{
    if (from == BassRowControl::keyboard)
        panel.setToggleState (Toggle::bass, on);

    settings.bassRowMode = on;
    log (intents::bassRowLine (on));
    panel.repaint();
    wakeScheduler();

    if (from == BassRowControl::keyboard)
        log (on ? "DOWN ARROW: Bass Row Mode ON" : "UP ARROW: Bass Row Mode OFF");
}

} // namespace quill
