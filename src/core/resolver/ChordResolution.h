#pragma once

// From the held keys to what the chord resolves to, and the modifiers that turn it into the note
// that is sent: rules over the owners they read and the resolver state they change. The
// instrument composes them in processCurrentKeys and hands the result to the note-change
// decisions. Internal to the core.

#include "core/Settings.h"
#include "core/fingering/FingeringMap.h"
#include "core/fingering/KeyNames.h"
#include "core/input/HeldKeys.h"
#include "core/platform/LogSink.h"
#include "core/resolver/ResolverState.h"

#include <cstdint>
#include <memory>
#include <optional>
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

/** What resolving a chord reads, and the resolver's own state, which it changes. The key groups
    and table are the instrument's copies of the map's (tests may edit the table). */
struct ResolutionInputs
{
    ResolverState& state;
    const HeldKeys& heldKeys;
    const KeyGroups& groups;
    const fingering::FingeringMap& map;
    const FingeringTable& table;
    const Settings& settings;
    Log& log;
};

/** What a chord chosen by the fingering window resolves to, before its pitch modifiers. */
struct Resolution
{
    enum class Kind
    {
        pivot,          ///< the right-to-left pivot takes the left-hand keys' note
        aSharp,         ///< one of the fixed A# fingerings, which bypass the table
        chord,          ///< the chord's note by the table and its rules
        keepsSounding,  ///< no note of its own, but part of the fingering that sounds: it keeps sounding
        noValidMapping  ///< no note of its own, and not part of the fingering that sounds
    };

    Kind kind = Kind::noValidMapping;
    /** The left-hand keys' table note (pivot), the fixed fingering's (aSharp), the chord's
        (chord), the note that sounds (keepsSounding); -1 for noValidMapping. */
    int note = -1;
};

//==============================================================================
// Resolution (ChordResolution.cpp)

/** The held chord as this call reads it (the reading made since the keys last changed, or a new
    one), with the lines of the temporary octave keys held. now is the call's time. */
Chord readChord (const ResolutionInputs& in, std::uint32_t now);

/** Runs the fingering window: opens it, records the chord as a candidate while it is open, and
    once it has expired returns the note of its best candidate; nothing while it is open or when
    it closed empty. */
std::optional<int> runFingeringWindow (const ResolutionInputs& in, const Chord& chord);

/** Everything after the window: the hands and their transitions, the right-to-left pivot, the
    chord's note by the table and its rules, and the diagnostics lines on the way. currentNote is
    the note that sounds; now stamps the hands' times. */
Resolution resolveSelectedChord (const ResolutionInputs& in, const Chord& chord, int selectedNote,
                                 int currentNote, std::uint32_t now);

/** True when keys hold a left-hand key; writes the first one found. */
bool hasLeftHandKey (const KeyGroups& groups, Log& log, const KeySet& keys);

//==============================================================================
// Pitch modifiers (PitchModifiers.cpp)

/** The note sent for a resolution that plays one (pivot, A#, chord), after its modifiers and
    with their lines; nothing for one that plays no note. */
std::optional<int> modifiedNote (const Resolution& resolution, const ResolutionInputs& in, const Chord& chord);

/** Key transposition, bass row, global octave, temporary octave (with their lines). */
int applyMainModifiers (const Settings& settings, const KeyGroups& groups, int globalOctaveShift, Log& log,
                        int baseNote, const Chord& chord);

/** The fixed A# fingerings (d f j, r t i, x c n): their own note, transposition, bass row for
    x c n only, octaves, and the override lines. chord.keys must be one of the map's. */
int applyASharpModifiers (const Settings& settings, const fingering::FingeringMap& map, int globalOctaveShift,
                          Log& log, const Chord& chord);

/** Right-to-left pivot: alto/tenor offset and global octave only, no lines. */
int applyPivotModifiers (Transposition transposition, int globalOctaveShift, int leftHandNote);

//==============================================================================
/** Flags in the resolver's lines are written as 0 or 1. */
inline const char* flag (bool b) { return b ? "1" : "0"; }

/** The row of 43 stars around the transition lines. */
inline const std::string& starLine()
{
    static const std::string stars = [] {
        std::string row;

        for (int i = 0; i < 43; ++i)
            row += "\u2605";

        return row;
    }();

    return stars;
}

} // namespace quill::resolver
