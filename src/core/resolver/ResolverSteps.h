#pragma once

// Steps of processCurrentKeys shared between the resolver's source files. Internal to the
// resolver: nothing outside src/core/resolver includes this.

#include "core/InstrumentParts.h"
#include "core/fingering/FingeringRules.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quill::resolver
{

/** What one call of processCurrentKeys knows about the chord being resolved. The key sets are
    the held keys' reading, shared with later calls while the keys stay as they are. */
struct Chord
{
    Chord (std::shared_ptr<const HeldChordKeys> heldKeys, std::uint32_t callTime, std::uint32_t due)
        : held (std::move (heldKeys)), now (callTime), windowDue (due) {}

    std::shared_ptr<const HeldChordKeys> held;
    std::uint32_t now = 0;        ///< counter read on entry
    std::uint32_t windowDue = 0;  ///< when the fingering window that decides this chord falls due
    bool tempOctaveUp = held->tempOctaveUp;     ///< a key of tempOctaveUpKeys is held
    bool tempOctaveDown = held->tempOctaveDown; ///< a key of tempOctaveDownKeys is held
    const KeySet& keys = held->keys;            ///< held keys without octave keys and "q"
    const KeySet& leftKeys = held->leftKeys;    ///< keys that are in leftHandKeySet
    const KeySet& rightKeys = held->rightKeys;  ///< keys that are in rightHandKeySet

    bool leftOnly() const  { return ! leftKeys.empty() && rightKeys.empty(); }
    bool rightOnly() const { return ! rightKeys.empty() && leftKeys.empty(); }
};

//==============================================================================
// Pitch modifiers: each turns a note into the note that is sent.

/** Key transposition, bass row, global octave, temporary octave (with their lines). */
int applyMainModifiers (Instrument& instrument, int baseNote, const Chord& chord);

/** The fixed A# fingerings (d f j, r t i, x c n): their own note, transposition, bass row for
    x c n only, octaves, and the override lines. chord.keys must be one of the three. */
int applyASharpModifiers (Instrument& instrument, const Chord& chord);

/** Right-to-left pivot: alto/tenor offset and global octave only, no lines. */
int applyPivotModifiers (const Instrument& instrument, int leftHandNote);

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

//==============================================================================
/** Flags in the resolver's lines are written as 0 or 1. */
inline const char* flag (bool b) { return b ? "1" : "0"; }

} // namespace quill::resolver
