#pragma once

// How breath play reaches into the resolver and the scheduler. Internal to the core.

#include "core/InstrumentParts.h"

namespace quill::breath
{

/** Breath play is on and no breath sounds the notes (or a fingering held when breath play ended
    has not been let go yet): the fingers may choose a note, but nothing may strike it. */
bool gateClosed (const Instrument& instrument);

/** The resolver has decided on finalNote. With the gate closed the note only becomes the one the
    fingers choose, for the next onset, and true is returned: the resolver stops there. */
bool keepsNoteForBreath (Instrument& instrument, int finalNote);

/** The fingering window is deciding a note. True when the breath sounds, whether its onset came
    while the window was open or before the fingering was pressed: the note the window decides is
    the breath's, due now rather than a latency on (a breath a moment later, with the fingering
    settled, would strike it at once). Asking forgets an onset that waited. */
bool onsetAwaitedWindow (Instrument& instrument);

/** The keys no longer choose a note (all let go, no playing key, no mapping). */
void fingeringGone (Instrument& instrument);

/** The pitch the held fingering plays has moved (a transposition, the key list): the note the
    fingers chose for the next onset is no longer the one they play, so an onset waits for the
    fingering window to decide it anew. */
void pitchMoved (Instrument& instrument);

/** Under breath play a hold let go of the current note and ended it: nothing is current, and the
    keys still held choose that note for the next onset. False (nothing done) without breath play. */
bool heldNoteEnded (Instrument& instrument, int note);

/** The keyboard focus went with keys held, and they now count as let go (wasWaiting: the keys
    had still to be let go after breath play ended). Until the keys are read again they may still
    be down: breath play ending meanwhile leaves them silent, as keys held across the change. */
void focusTookKeys (Instrument& instrument, const KeySet& heldAtLoss, bool wasWaiting);

/** The keys were read again (newKeys). Keys held at a focus loss and still down are the same
    fingering; any that were let go while the window was away lift the wait for them. */
void keysReadAgain (Instrument& instrument, const KeySet& newKeys);

/** The MIDI input closes or goes away: with breath from a breath controller, the breath it was
    sending is lost (nothing will bring the level down). */
void midiInputGone (Instrument& instrument);

/** A note is about to strike: under breath play, an output that may have lost the breath
    controller (opened anew, its controllers reset) gets the current level first, so the synth
    does not start the note silent. */
void beforeNoteOn (Instrument& instrument);

/** Under one breath a change of note is a legato a wind synth recognises by overlap: the new
    note starts before the old one ends, at the breath's velocity. */
bool legatoOverlaps (const Instrument& instrument);

/** A silence ended the notes for safety: a breath controller breath play left above 0 on the
    open output goes back to 0 (and the expression it also sends, unless expressionZeroed says the
    silence sent that already), so the output holds what the instrument knows it holds and the
    next note gets the breath's level again. Sent whether MIDI is on or off. */
void silenced (Instrument& instrument, bool expressionZeroed);

/** The velocity of a note breath play starts from the queue: the onset's, when breath is on. */
int queuedNoteVelocity (const Instrument& instrument, int keyVelocity);

} // namespace quill::breath
