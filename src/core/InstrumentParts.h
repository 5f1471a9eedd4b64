#pragma once

// The door through which the instrument's own files (core/instrument/) change its state: each
// owner is private to Instrument, and the host sees it only through a read-only view. Code that
// changes state asks own::<owner> (instrument) for the owner and calls one of its named
// operations, or hands it to an area's rule. The areas never come through here: they are given
// the owners they use. Tests use the same door to set up a situation the rig cannot play.

#ifndef QUILL_CORE_INTERNALS
 #error "InstrumentParts.h is the core's own: a host sees the instrument through Instrument.h"
#endif

#include "core/Instrument.h"

namespace quill
{

struct InstrumentParts
{
    static MidiDevices& devices (Instrument& in) { return in.devicesState; }
    static HeldKeys& heldKeys (Instrument& in) { return in.heldKeysState; }
    static ResolverState& resolver (Instrument& in) { return in.resolverState; }
    static NoteScheduler& scheduler (Instrument& in) { return in.schedulerState; }
    static SoundingNotes& sounding (Instrument& in) { return in.soundingState; }
    static DisplayState& display (Instrument& in) { return in.displayState; }
    static FingeringTable& fingeringTable (Instrument& in) { return in.fingeringTableState; }
    static BreathState& breath (Instrument& in) { return in.breathState; }
    static Log& log (Instrument& in) { return in.lines; }
};

namespace own
{
    inline MidiDevices& devices (Instrument& in) { return InstrumentParts::devices (in); }
    inline HeldKeys& heldKeys (Instrument& in) { return InstrumentParts::heldKeys (in); }
    inline ResolverState& resolver (Instrument& in) { return InstrumentParts::resolver (in); }
    inline NoteScheduler& scheduler (Instrument& in) { return InstrumentParts::scheduler (in); }
    inline SoundingNotes& sounding (Instrument& in) { return InstrumentParts::sounding (in); }
    inline DisplayState& display (Instrument& in) { return InstrumentParts::display (in); }
    inline FingeringTable& fingeringTable (Instrument& in) { return InstrumentParts::fingeringTable (in); }
    inline BreathState& breath (Instrument& in) { return InstrumentParts::breath (in); }
    inline Log& log (Instrument& in) { return InstrumentParts::log (in); }
}

} // namespace quill
