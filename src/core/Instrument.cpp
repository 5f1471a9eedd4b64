#include "core/InstrumentParts.h"
#include "core/fingering/ChordNote.h"

#include <algorithm>

namespace quill
{

Instrument::Instrument (Clock& c, LogSink& l, Panel& p)
    : clock (c), logSink (l), breathPipelineState (*this, settings, c, p), panel (breathPipelineState.panel()),
      soundingState (l, devicesState),
      mapState (fingering::defaultMap()), groupsState (mapState->groups)
{
    soundingState.dropPlannedReleases();
    soundingState.forgetTriggerTimes();

    // Idle runtime state, in the order the host's constructor brings it up.
    schedulerState.recordActivity (now());
    heldKeysState.stopOctaveShiftTracking();
}

Instrument::~Instrument() = default;

void Instrument::logHandsIndependentMode()
{
    notice ("Using hands-independent fingering mode:");
    notice ("- Right hand keys are prioritized: j+k+l, i+o+p or n+m");
    notice ("- Left hand keys won't block right hand notes");
    notice ("- You can hold z+x+c and still play j+k+l or i+o+p for legato transitions");
}

void Instrument::logAuthenticFingering()
{
    notice (line ("Authentic Fingering: ", (settings.authenticFingering ? "ON" : "OFF")));
}

std::string Instrument::noteNameFor (int note)
{
    return fingering::noteName (note);
}

void Instrument::connectMidiDevicesAtStartup (DeviceCatalogue& catalogue)
{
    selectOutputAtStartup (catalogue);
    selectInputAtStartup (catalogue);
}

void Instrument::shutDown()
{
    runQuietTicksDue();
    performMidiCleanup (true);
    log ("~MainComponent: Performed full MIDI cleanup on destruction");

    if (devices.input() != nullptr)
    {
        devices.input()->stop();
        devicesState.closeInput();
    }

    devicesState.emptySecondSlot();
    devicesState.closeOutput();
}

PlayedBy Instrument::playedBy() const
{
    if (heldKeys.activeKeys().empty())
        return PlayedBy::nothing;

    // Under breath play the keys only choose the note: the breath sounds the fingering held.
    if (settings.breathSource == BreathSource::off)
        return PlayedBy::keys;

    return breath.breathing() ? PlayedBy::breath : PlayedBy::nothing;
}

int Instrument::stopCurrentNote (int releaseVelocity)
{
    const auto note = sounding.currentNote();
    cancelQueuedNoteOn();
    soundingState.endNote (note, releaseVelocity);
    clearSoundingNote();
    return note;
}

void Instrument::clearSoundingNote()
{
    soundingState.clearCurrentNote();
    panel.repaint();
}

} // namespace quill
