// The instrument's entry points for its controls (the panel's, the expression pedal, the global
// octave keys), composing the areas each control reaches.

#include "core/InstrumentParts.h"
#include "core/input/GlobalOctaveShift.h"
#include "core/ui/ControlIntents.h"

namespace quill
{

namespace
{
    const char* onOff (bool on) { return on ? "ON" : "OFF"; }
}

void Instrument::onMidiToggleClicked (bool on)
{
    const HostEntry entry (*this);
    settings.midiActive = on;

    // With MIDI off no release path sends anything, so every note that still sounds (the
    // current one, a tracked quick tap, a note kept by either hold) ends now, or it would ring
    // for good once MIDI comes back. Nothing decided before the switch went off may sound after
    // it comes back: a fingering still held is resolved afresh then.
    if (! settings.midiActive)
        silenceEverything (SilenceReason::midiSwitchedOff);

    log ("MIDI Active: ", onOff (settings.midiActive));
    panel.repaint();

    wakeScheduler();
}

void Instrument::onHoldToggleClicked (bool on)
{
    const HostEntry entry (*this);
    setNoteHold (on, HoldControl::holdSwitch);
    panel.repaint();

    wakeScheduler();
}

void Instrument::onVelocityChanged (double sliderValue)
{
    const HostEntry entry (*this);
    settings.velocity = (int) sliderValue;
    log ("Velocity changed to: ", settings.velocity);
}

void Instrument::onExpressionChanged (double sliderValue)
{
    const HostEntry entry (*this);
    settings.expressionValue = (int) sliderValue;

    if (settings.midiActive && hasOpenOutput())
    {
        sendMidiMessage (MidiMessage::controller (1, 11, settings.expressionValue & 0x7f));
        log ("Expression changed to: ", settings.expressionValue);
    }
}

void Instrument::onLatencyChanged (int selectedId)
{
    const HostEntry entry (*this);
    if (selectedId == settings.latencyMs)
    {
        log ("Latency unchanged: ", selectedId, "ms");
        return;
    }

    settings.latencyMs = selectedId;
    restartScheduler (checkIntervalFor (settings.latencyMs));
    log ("Latency changed to ", settings.latencyMs, "ms");
}

void Instrument::onAltoToggleClicked (bool on)
{
    const HostEntry entry (*this);
    setTransposition (on ? Transposition::ebAlto() : Transposition::concert(), TranspositionControl::altoSwitch);
}

void Instrument::onTenorToggleClicked (bool on)
{
    const HostEntry entry (*this);
    setTransposition (on ? Transposition::bbTenor() : Transposition::concert(), TranspositionControl::tenorSwitch);
}

void Instrument::onBassToggleClicked (bool on)
{
    const HostEntry entry (*this);
    setBassRow (on, BassRowControl::bassSwitch);
}

void Instrument::onKeyListChanged (Transposition chosen, const std::string& displayedText)
{
    const HostEntry entry (*this);
    // The key list is the visible face of the two saxophone switches. No cleanup, no burst.
    setTransposition (chosen, TranspositionControl::keyList, displayedText);
}


void Instrument::onExpressionPedalValue (int value)
{
    const HostEntry entry (*this);
    panel.setExpressionSliderValueNotifying (value);
    log ("Expression pedal value: ", value);
}

void Instrument::applyGlobalOctaveShift (const KeyName& key)
{
    switch (input::applyGlobalOctaveShift (key, heldKeysState, soundingState, settings.midiActive, logSink))
    {
        case input::OctaveShiftFollowUp::none:             break;
        case input::OctaveShiftFollowUp::repaint:          panel.repaint(); break;
        case input::OctaveShiftFollowUp::clearCurrentNote: clearSoundingNote(); break;
    }
}

} // namespace quill
