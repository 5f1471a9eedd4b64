#include "../InstrumentParts.h"
#include "ControlIntents.h"

#include <algorithm>

namespace quill
{

namespace
{
    const char* onOff (bool on) { return on ? "ON" : "OFF"; }
}

//==============================================================================
namespace
{
    /** With MIDI off no release path sends anything, so a note that still sounds without being
        the current one (a tracked quick tap, a note kept by either hold) would ring for good
        once MIDI comes back. Switching MIDI off therefore ends every such note too. */
    void releaseNotesLeftSounding (Instrument& in, int alreadyReleased)
    {
        std::vector<int> notes;

        for (int note : in.sounding.trackedNotes())
            if (note != alreadyReleased)
                notes.push_back (note);

        for (int held : { in.sounding.noteHold.note(), in.sounding.qHold.note() })
            if (held != -1 && held != alreadyReleased && std::find (notes.begin(), notes.end(), held) == notes.end())
                notes.push_back (held);

        for (int note : notes)
        {
            if (note < 0 || note > 127)
                continue;

            own::sounding (in).endNote (note, 64);
            in.log ("MIDI turned off - releasing note with natural tail: ", note);
        }

        own::sounding (in).forgetTrackedNotes();
        own::sounding (in).noteHold.forgetNote();
        own::sounding (in).qHold.forgetNote();
    }
}

void Instrument::onMidiToggleClicked (bool on)
{
    const HostEntry entry (*this);
    settings.midiActive = on;
    const int soundingBefore = sounding.currentNote();

    if (! settings.midiActive && sounding.currentNote() != -1)
    {
        const auto note = sounding.currentNote();
        soundingState.endNote (note, 64);
        log ("MIDI turned off - releasing note with natural tail: ", note);
        clearSoundingNote();

        if (hasOpenOutput())
            sendMidiMessage (MidiMessage::controller (1, 11, 0));
    }

    if (! settings.midiActive)
    {
        releaseNotesLeftSounding (*this, soundingBefore);

        // Nothing decided before the switch went off may sound after it comes back: a fingering
        // still held is resolved afresh then.
        cancelQueuedNoteOn();
    }

    log ("MIDI Active: ", onOff (settings.midiActive));
    panel.repaint();

    wakeScheduler();
}

void Instrument::onHoldToggleClicked (bool on)
{
    const HostEntry entry (*this);
    soundingState.noteHold.switchTo (on);
    log ("Note Hold Mode: ", (on ? "ACTIVATED" : "DEACTIVATED"));

    if (! sounding.noteHold.isOn())
    {
        soundingState.noteHold.endTransition();

        if (sounding.noteHold.note() != -1 && settings.midiActive)
        {
            const auto note = sounding.noteHold.note();

            // A note the keys held now still play goes on; only the hold ends.
            if (isStillPlayed (note))
            {
                log ("Hold ended: note ", note, " (", sounding.noteHold.noteName(), ") goes on under the keys held");
            }
            else
            {
                soundingState.endNote (note, 64);
                log ("Releasing held note ", note, " (", sounding.noteHold.noteName(), ")");

                if (sounding.currentNote() == note)
                    clearSoundingNote();
            }

            soundingState.noteHold.forgetNote();
            panel.repaint();
        }
    }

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
    intents::setTransposition (*this, on ? Transposition::ebAlto() : Transposition::concert(), TranspositionControl::altoSwitch);
}

void Instrument::onTenorToggleClicked (bool on)
{
    const HostEntry entry (*this);
    intents::setTransposition (*this, on ? Transposition::bbTenor() : Transposition::concert(), TranspositionControl::tenorSwitch);
}

void Instrument::onBassToggleClicked (bool on)
{
    const HostEntry entry (*this);
    intents::setBassRow (*this, on, BassRowControl::bassSwitch);
}

void Instrument::onKeyListChanged (Transposition chosen, const std::string& displayedText)
{
    const HostEntry entry (*this);
    // The key list is the visible face of the two saxophone switches. No cleanup, no burst.
    intents::setTransposition (*this, chosen, TranspositionControl::keyList, displayedText);
}

} // namespace quill
