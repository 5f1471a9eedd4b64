#include "Instrument.h"

#include <algorithm>

namespace quill
{

Instrument::Instrument (Clock& c, LogSink& l, Panel& p)
    : clock (c), logSink (l), panel (p),
      sounding (l, [this] (const MidiMessage& message) { sendMidiMessage (message); }),
      groups (keyGroups())
{
    sounding.dropPlannedReleases();
    sounding.forgetTriggerTimes();

    // Idle runtime state, in the order the host's constructor brings it up.
    sounding.forgetTrackedNotes();
    scheduler.recordActivity (now());
    sounding.qHold = {};
    sounding.noteHold = {};
    heldKeys.stopOctaveShiftTracking();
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
    log (std::string ("Authentic Fingering: ") + (settings.authenticFingering ? "ON" : "OFF"));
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

    if (devices.input() != nullptr)
    {
        devices.input()->stop();
        devices.closeInput();
    }

    devices.emptySecondSlot();
    devices.closeOutput();
}

bool Instrument::isHeld (int note) const
{
    return sounding.isHeld (note);
}

bool Instrument::isStillPlayed (int note) const
{
    return isHeld (note) || (! heldKeys.activeKeys().empty() && note == sounding.currentNote());
}

void Instrument::clearSoundingNote()
{
    sounding.clearCurrentNote();
    panel.repaint();
}

} // namespace quill
