#pragma once

// How breath play reaches into the resolver and the scheduler: the gate's questions, asked of the
// breath's own state and of the source the player chose. Without breath play each is answered
// here, at the call, so the keys' path costs the breath no more than a look at the source.

#include "core/Settings.h"
#include "core/breath/BreathController.h"
#include "core/breath/BreathState.h"
#include "core/fingering/KeyNames.h"
#include "core/platform/LogSink.h"
#include "core/resolver/ResolverState.h"

namespace quill::breath
{

/** The breath starts and ends the notes (a source is chosen); the keys only choose them. */
inline bool playsNotes (const Settings& settings)
{
    return settings.breathSource != BreathSource::off;
}

/** Breath play is on and no breath sounds the notes (or a fingering held when breath play ended
    has not been let go yet): the fingers may choose a note, but nothing may strike it. */
inline bool gateClosed (const BreathState& breath, const Settings& settings)
{
    return (playsNotes (settings) && ! breath.breathing()) || breath.waitsForKeysUp();
}

/** The note finalNote, chosen by the keys held, waits for the next onset: it becomes the
    fingering's note (logged when it changed) and the keys held the settled fingering. */
void keepNoteForBreath (BreathState& breath, ResolverState& resolver, const KeySet& heldKeys, Log& log, int finalNote);

/** The resolver has decided on finalNote. With the gate closed the note only becomes the one the
    fingers choose, for the next onset, and true is returned: the resolver stops there. */
inline bool keepsNoteForBreath (BreathState& breath, const Settings& settings, ResolverState& resolver,
                                const KeySet& heldKeys, Log& log, int finalNote)
{
    if (! gateClosed (breath, settings))
        return false;

    keepNoteForBreath (breath, resolver, heldKeys, log, finalNote);
    return true;
}

/** The fingering window is deciding a note. True when the breath sounds, whether its onset came
    while the window was open or before the fingering was pressed: the note the window decides is
    the breath's, due now rather than a latency on (a breath a moment later, with the fingering
    settled, would strike it at once). Asking forgets an onset that waited. */
inline bool onsetAwaitedWindow (BreathState& breath, const Settings& settings)
{
    // A breath that came while the window decided, or that was already sounding when the
    // fingering was pressed: either way the note is due as the window closes, so an earlier
    // breath never gives a later note than one just after the window.
    const bool awaited = playsNotes (settings) && breath.breathing();
    breath.awaitWindow (false);
    return awaited;
}

/** The keys no longer choose a note (all let go, no playing key, no mapping; heldKeys: the keys
    still down). */
void fingeringGone (BreathState& breath, const KeySet& heldKeys, const KeyGroups& groups);

/** The pitch the held fingering plays has moved (a transposition, the key list): the note the
    fingers chose for the next onset is no longer the one they play, so an onset waits for the
    fingering window to decide it anew. */
inline void pitchMoved (BreathState& breath, const Settings& settings)
{
    if (playsNotes (settings))
        breath.forgetNote();
}

/** The keyboard focus went with keys held, and they now count as let go (wasWaiting: the keys
    had still to be let go after breath play ended). Until the keys are read again they may still
    be down: breath play ending meanwhile leaves them silent, as keys held across the change. */
void focusTookKeys (BreathState& breath, const KeySet& heldAtLoss, bool wasWaiting);

/** Keys held at a focus loss were read again (newKeys): those still down are the same
    fingering; any that were let go while the window was away lift the wait for them. */
void keysReadAfterFocusLoss (BreathState& breath, const KeySet& newKeys);

/** The keys were read again (newKeys). Only keys a focus loss counted as let go ask more. */
inline void keysReadAgain (BreathState& breath, const KeySet& newKeys)
{
    if (! breath.keysHeldAtFocusLoss().empty())
        keysReadAfterFocusLoss (breath, newKeys);
}

/** Under one breath a change of note is a legato a wind synth recognises by overlap: the new
    note starts before the old one ends, at the breath's velocity. */
inline bool legatoOverlaps (const BreathState& breath, const Settings& settings)
{
    return playsNotes (settings) && breath.breathing();
}

/** The velocity of a note from the queue or a legato: the slider's, or under breath play the
    onset's. */
inline int queuedNoteVelocity (const BreathState& breath, const Settings& settings)
{
    return playsNotes (settings) ? breath.onsetVelocity() : settings.velocity;
}

/** A note is about to strike: under breath play, an output that may have lost the breath
    controller (opened anew, its controllers reset) gets the current level first, so the synth
    does not start the note silent. Without breath play nothing is asked of the breath. */
inline void beforeNoteOn (BreathState& breath, const Settings& settings, const MidiDevices& devices, SoundingNotes& out)
{
    if (playsNotes (settings))
        sendController (breath, settings, devices, out, breath.level());
}

} // namespace quill::breath
