#include "../InstrumentParts.h"

#include <algorithm>

namespace quill
{

namespace
{
    const char* onOff (bool on) { return on ? "ON" : "OFF"; }

    /** Keeps the two hidden transposition switches in line with the flags, without running
        their callbacks. */
    void showTranspositionSwitches (Instrument& instrument)
    {
        auto& panel = instrument.panel;
        panel.setToggleState (Toggle::alto, instrument.settings.altoSaxMode);
        panel.setToggleText (Toggle::alto, instrument.settings.altoSaxMode ? "Eb ALTO ON" : "Eb ALTO");
        panel.setToggleState (Toggle::tenor, instrument.settings.tenorSaxMode);
        panel.setToggleText (Toggle::tenor, instrument.settings.tenorSaxMode ? "Bb TENOR ON" : "Bb TENOR");
    }

    /** Silences every channel of the receiving synth before notes come back at a new pitch. */
    void sendTranspositionResetBurst (Instrument& instrument)
    {
        if (! instrument.hasOpenOutput())
            return;

        for (int channel = 1; channel <= 16; ++channel)
        {
            instrument.sendMidiMessage (MidiMessage::controller (channel, 123, 0));
            instrument.sendMidiMessage (MidiMessage::controller (channel, 121, 0));
        }

        own::devices (instrument).outputControllersReset();

        // Gives the synth time to act on the resets before anything else arrives.
        instrument.panel.pauseMessageThread (5);
    }

    struct TranspositionSwitch
    {
        bool Settings::* mode;
        bool Settings::* otherMode;
        Toggle toggle, otherToggle;
        const char* textOn;
        const char* textOff;
        const char* otherTextOff;
        int transposition;
        int keyComboId;
        const char* logPrefix;
    };

    constexpr TranspositionSwitch altoSwitch { &Settings::altoSaxMode, &Settings::tenorSaxMode,
                                               Toggle::alto, Toggle::tenor,
                                               "Eb ALTO ON", "Eb ALTO", "Bb TENOR", 3, 4,
                                               "Eb Alto Saxophone Transposition: " };

    constexpr TranspositionSwitch tenorSwitch { &Settings::tenorSaxMode, &Settings::altoSaxMode,
                                                Toggle::tenor, Toggle::alto,
                                                "Bb TENOR ON", "Bb TENOR", "Eb ALTO", 10, 11,
                                                "Bb Tenor Saxophone Transposition: " };

    void transpositionSwitchClicked (Instrument& instrument, const TranspositionSwitch& sw, bool on)
    {
        auto& panel = instrument.panel;

        instrument.performMidiCleanup (true);
        instrument.settings.*sw.mode = on;

        panel.setToggleText (sw.toggle, on ? sw.textOn : sw.textOff);
        instrument.settings.keyTransposition = on ? sw.transposition : 0;
        panel.setKeyComboSelectedId (on ? sw.keyComboId : 1);

        sendTranspositionResetBurst (instrument);

        if (instrument.settings.*sw.mode && instrument.settings.*sw.otherMode)
        {
            instrument.settings.*sw.otherMode = false;
            panel.setToggleState (sw.otherToggle, false);
            panel.setToggleText (sw.otherToggle, sw.otherTextOff);
        }

        // The cleanup above skips everything while MIDI is off, but a note must never carry on
        // at the old pitch, so this release goes out whatever the MIDI switch says.
        if (instrument.sounding.currentNote() != -1)
            instrument.log ("Stopping note due to transposition change: ", instrument.stopCurrentNote (0));

        instrument.log (std::string (sw.logPrefix), onOff (instrument.settings.*sw.mode));
        panel.repaint();
        instrument.wakeScheduler();
    }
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
    transpositionSwitchClicked (*this, altoSwitch, on);
}

void Instrument::onTenorToggleClicked (bool on)
{
    const HostEntry entry (*this);
    transpositionSwitchClicked (*this, tenorSwitch, on);
}

void Instrument::onBassToggleClicked (bool on)
{
    const HostEntry entry (*this);
    settings.bassRowMode = on;
    log ("Bass Row Mode: ", onOff (settings.bassRowMode));
    panel.repaint();

    wakeScheduler();
}

void Instrument::onKeyComboChanged (int selectedId, const std::string& displayedText)
{
    const HostEntry entry (*this);
    settings.keyTransposition = selectedId < 2 ? 0 : selectedId - 1;

    // The key list is the visible face of the two transposition switches: Eb and Bb turn the
    // matching switch on, every other key turns both off. No cleanup, no controller burst.
    settings.altoSaxMode = settings.keyTransposition == 3;
    settings.tenorSaxMode = settings.keyTransposition == 10;
    showTranspositionSwitches (*this);

    if (sounding.currentNote() != -1 && settings.midiActive)
        log ("Stopping note due to key transposition change: ", stopCurrentNote (0));

    log ("Key Transposition changed to: ", displayedText, " (", settings.keyTransposition, " semitones)");

    wakeScheduler();
}

} // namespace quill
