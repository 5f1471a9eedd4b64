#pragma once

// What happens to the sound once the held keys have been resolved (keep, hold, release, glide,
// queue), and what a closing of the fingering window reads: the instrument's own, called by
// processCurrentKeys (Chords.cpp) and the scheduler's window.

#include "core/InstrumentParts.h"
#include "core/fingering/FingeringRules.h"
#include "core/resolver/ChordResolution.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quill::decisions
{

using resolver::Chord;

//==============================================================================
// Note change decisions.

/** No keys held: hold, Q-key hold, natural release, or keep a queued note-on. */
void applyNoKeysHeldRule (Instrument& instrument);

/** Keys held, none of them playable: the sounding note stops at once. */
void applyNoChordRule (Instrument& instrument);

/** The chord resolved to nothing and is not part of the fingering that sounds. */
void applyNoValidMappingRule (Instrument& instrument);

/** A final note is known: same note, legato change, hold handling, queueing. */
void applyNoteChange (Instrument& instrument, int finalNote, const Chord& chord);

/** What a closing of the fingering window would read now, besides the window itself. */
ClosingInputs closingInputsOf (const Instrument& instrument);

} // namespace quill::decisions
