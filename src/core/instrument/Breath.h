#pragma once

// Breath play's rules that act on the instrument as a whole (what sounds, what is queued, the
// pending release, the display), for the instrument's other files: the holds and the devices.
// The gate's questions and the breath controller are the breath's own (core/breath/BreathGate.h).

#include "core/breath/BreathGate.h"

namespace quill
{

class Instrument;

namespace breath
{
    /** Under breath play a hold let go of the current note and ended it: nothing is current, and
        the keys still held choose that note for the next onset. False (nothing done) without
        breath play. */
    bool heldNoteEnded (Instrument& instrument, int note);

    /** The MIDI input closes or goes away: with breath from a breath controller, the breath it
        was sending is lost (nothing will bring the level down). */
    void midiInputGone (Instrument& instrument);
}

} // namespace quill
