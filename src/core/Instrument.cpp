#include "Instrument.h"

#include <algorithm>

namespace quill
{

Instrument::Instrument (Clock& c, LogSink& l, Panel& p)
    : clock (c), logSink (l), panel (p), groups (keyGroups())
{
    scheduledNoteOffs.clear();
    lastTriggerTimes.fill (0);

    // Idle runtime state, in the order the host's constructor brings it up.
    trackedNotes.clear();
    trackedNotes.shrink_to_fit();
    lastActivityTime = now();
    qHoldActive = false;
    qHoldNote = -1;
    qHoldNoteName.clear();
    holdTransitionActive = false;
    holdTransitionTime = 0;
    noteHoldMode = false;
    heldNote = -1;
    heldNoteName.clear();
    octaveShiftTracking = false;
    octaveShiftKeys.clear();
}

Instrument::~Instrument() = default;

void Instrument::logHandsIndependentMode()
{
    log ("Using hands-independent fingering mode:");
    log ("- Right hand keys are prioritized: j+k+l, i+o+p or n+m");
    log ("- Left hand keys won't block right hand notes");
    log ("- You can hold z+x+c and still play j+k+l or i+o+p for legato transitions");
}

void Instrument::logAuthenticFingering()
{
    log (std::string ("Authentic Fingering: ") + (authenticFingering ? "ON" : "OFF"));
}

void Instrument::connectMidiDevicesAtStartup (DeviceCatalogue& catalogue)
{
    selectOutputAtStartup (catalogue);
    selectInputAtStartup (catalogue);
}

void Instrument::shutDown()
{
    performMidiCleanup (true);
    log ("~MainComponent: Performed full MIDI cleanup on destruction");

    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput.reset();
    }

    secondOutputSlot.reset();
    midiOutput.reset();
}

bool Instrument::isHeld (int note) const
{
    return (noteHoldMode && note == heldNote) || (qHoldActive && note == qHoldNote);
}

bool Instrument::isStillPlayed (int note) const
{
    return isHeld (note) || (! activeKeys.empty() && note == currentNote);
}

bool Instrument::isTracked (int note) const
{
    return std::find (trackedNotes.begin(), trackedNotes.end(), note) != trackedNotes.end();
}

void Instrument::trackNote (int note)
{
    if (! isTracked (note))
        trackedNotes.push_back (note);
}

void Instrument::untrackNote (int note)
{
    auto it = std::find (trackedNotes.begin(), trackedNotes.end(), note);

    if (it != trackedNotes.end())
        trackedNotes.erase (it);
}

void Instrument::sendDirectNoteOff (int note, int releaseVelocity)
{
    sendMidiMessage (MidiMessage::noteOff (1, note, releaseVelocity));
}

void Instrument::sendDirectNoteOn (int note, int noteVelocity)
{
    sendMidiMessage (MidiMessage::noteOn (1, note, noteVelocity));
}

void Instrument::clearSoundingNote()
{
    currentNote = -1;
    currentNoteName.clear();
    panel.repaint();
}

} // namespace quill
