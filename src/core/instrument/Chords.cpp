// The instrument's chords: the held keys read as a chord, the fingering window run over it, the
// chord resolved and its pitch modified (resolver/ChordResolution.h), and the result handed to
// the note-change decisions (resolver/NoteDecisions.cpp).

#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"
#include "core/resolver/ChordResolution.h"
#include "core/instrument/NoteDecisions.h"

namespace quill
{

void Instrument::processCurrentKeys()
{
    const std::uint32_t callTime = now();

    if (heldKeys.activeKeys().empty())
    {
        if (resolver.dynamicWindowActive())
        {
            log ("No keys pressed, resetting dynamic fingering state");
            resolverState.resetWindow();
        }

        decisions::applyNoKeysHeldRule (*this);
        resolverState.clearStableFingering();

        // A queued note-on goes on to the no-chord rule below.
        if (! scheduler.hasQueuedNoteOn())
            return;
    }

    // A held chord is read again every tick while its window is open. Once the window has it as
    // a candidate, such a pass would only find that again (see addCandidate): the ticks of an
    // open window skip it, which is most of what a held chord costs between its closings.
    const auto elapsed = (std::uint32_t) (callTime - resolver.dynamicWindowStart());

    if (elapsed < (std::uint32_t) settings.latencyMs
        && resolver.chordOfKeysIsCandidate (heldKeys.keyChanges(), ! logSink.quiet()))
        return;

    const resolver::ResolutionInputs inputs { resolverState, heldKeys, groups, fingeringMap(), fingeringTable, settings, lines };
    const auto chord = resolver::readChord (inputs, callTime);

    // A temporary octave key held is activity: the panic clock starts again.
    if (chord.tempOctaveUp || chord.tempOctaveDown)
        schedulerState.recordActivity (now());

    if (chord.keys.empty())
    {
        decisions::applyNoChordRule (*this);
        resolverState.clearStableFingering();
        return;
    }

    const auto selectedNote = resolver::runFingeringWindow (inputs, chord);

    if (! selectedNote)
        return;

    if (! chord.rightKeys.empty())
        heldKeysState.rememberRightHandKeys (chord.rightKeys);

    const auto resolution = resolver::resolveSelectedChord (inputs, chord, *selectedNote, sounding.currentNote(), now());

    if (const auto finalNote = resolver::modifiedNote (resolution, inputs, chord))
        decisions::applyNoteChange (*this, *finalNote, chord);
    else if (resolution.kind == resolver::Resolution::Kind::noValidMapping)
        decisions::applyNoValidMappingRule (*this);
}

bool Instrument::hasLeftHandKey (const KeySet& keys)
{
    return resolver::hasLeftHandKey (groups, lines, keys);
}

//==============================================================================
ClosingInputs decisions::closingInputsOf (const Instrument& instrument)
{
    const auto note = instrument.sounding.currentNote();

    ClosingInputs inputs;
    inputs.settings = instrument.settings;
    inputs.keyChanges = instrument.heldKeys.keyChanges();
    inputs.globalOctaveShift = instrument.heldKeys.globalOctaveShift();
    inputs.octaveShiftTracking = instrument.heldKeys.octaveShiftTracking();
    inputs.currentNote = note;
    inputs.currentNoteStruck = note != -1 && instrument.sounding.strikes().isSounding (note);
    inputs.noteOnQueued = instrument.scheduler.hasQueuedNoteOn();
    inputs.rightToLeftTransition = instrument.resolver.rightToLeftTransitionActive();
    inputs.leftToRightTransition = instrument.resolver.leftToRightTransitionActive();
    inputs.breathGateClosed = breath::gateClosed (instrument.breath, instrument.settings);
    return inputs;
}

bool Instrument::heldChordSettled() const
{
    // The last closing held the sounding note, and nothing it read has changed since: the same
    // keys held throughout, the same settings, octave and transitions, the note still struck. The
    // hands' times it also reads only move at closings, and with the keys unchanged a transition
    // that did not start then cannot start later. So the next closing holds the note again.
    const auto& settled = resolver.settledClosing();
    return settled.has_value() && *settled == decisions::closingInputsOf (*this);
}

} // namespace quill
