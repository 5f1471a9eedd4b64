// The resolution of a chord: from the held keys to what the chord plays.
//
// A chord is never resolved at its key event. The event opens a window of latencyMs; every call
// inside the window records the chord as a candidate, and the best candidate is taken when the
// window closes, so keys pressed a few milliseconds apart sound as one fingering. Right-hand keys
// have priority: a chord with right-hand keys is first looked up by its right-hand part alone.
// A player moving from a right-hand note to a left-hand fingering, whose left hand lands before
// the right hand lifts, gets the left-hand note at once (the right-to-left pivot).
//
// What a chord plays is a function of the chord alone (fingering/ChordNote.h): this file adds
// what depends on time and on what sounds, and writes the lines of what the rules found.

#include "core/resolver/ChordResolution.h"
#include "core/fingering/ChordNote.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quill
{

using namespace resolver;

namespace
{
    constexpr int noNote = -1;

    /** The table's note for a key set, or nothing when the set is no entry. */
    std::optional<int> lookUp (const FingeringTable& table, const KeySet& keys)
    {
        auto it = table.find (keys);

        if (it == table.end())
            return std::nullopt;

        return it->second;
    }

    /** The table's note, with a missing entry and a stored -1 both meaning no note. */
    int noteFor (const FingeringTable& table, const KeySet& keys)
    {
        return lookUp (table, keys).value_or (noNote);
    }

    /** True when hand time a was set more recently than hand time b. Both are counter readings
        no later than reference, or 0 for never; comparing their ages keeps the answer right
        across the counter's wrap, where the more recent reading can be the smaller number. */
    bool moreRecent (std::uint32_t a, std::uint32_t b, std::uint32_t reference)
    {
        if (a == 0)
            return false;

        if (b == 0)
            return true;

        return (std::uint32_t) (reference - a) < (std::uint32_t) (reference - b);
    }

    //==============================================================================
    // Entry

    /** The held keys' reading: the one made since they last changed, or a new one. */
    std::shared_ptr<const HeldChordKeys> readHeldKeys (const ResolutionInputs& in)
    {
        const auto keyChanges = in.heldKeys.keyChanges();

        if (auto known = in.state.chordKeysAt (keyChanges))
            return known;

        const auto& groups = in.groups;
        auto held = std::make_shared<HeldChordKeys>();
        held->keyChanges = keyChanges;

        for (const auto& key : in.heldKeys.activeKeys())
        {
            if (groups.tempOctaveUpKeys.count (key) > 0)
            {
                held->octaveKeyLines.push_back (line ("FOUND TEMP OCTAVE UP KEY: ", key));
                held->tempOctaveUp = true;
            }

            if (groups.tempOctaveDownKeys.count (key) > 0)
            {
                held->octaveKeyLines.push_back (line ("FOUND TEMP OCTAVE DOWN KEY: ", key));
                held->tempOctaveDown = true;
            }

            if (groups.isPlayingKey (key))
                held->keys.insert (key);
        }

        held->leftKeys = keysIn (held->keys, groups.leftHandKeySet);
        held->rightKeys = keysIn (held->keys, groups.rightHandKeySet);
        in.state.rememberChordKeys (held);
        return held;
    }

    //==============================================================================
    // Dynamic fingering window

    /** The note a chord stands for while the window is open, or -1 for none. */
    int candidateNoteFor (const ResolutionInputs& in, const Chord& chord)
    {
        const auto window = fingering::windowNoteFor (in.map, in.table, chord.keys, chord.leftKeys, chord.rightKeys);

        if (window.bothHandsRightPartListed)
        {
            const auto& previous = in.state.previousLeftHandFingering();

            if (! previous.empty() && isSubsetOf (chord.leftKeys, previous))
                in.log.write ("LEFT-TO-RIGHT TRANSITION: Using right hand note priority");
            else
                in.log.write ("Standard right hand priority");
        }

        return window.note;
    }

    /** The window has the chord as a candidate now: the passes over the same held keys that
        follow can tell so without reading the chord again. */
    void noteChordIsCandidate (ResolverState& state, const Chord& chord)
    {
        if (chord.held->octaveKeyLines.empty() && ! chord.tempOctaveUp && ! chord.tempOctaveDown)
            state.noteChordOfKeysIsCandidate (chord.held->keyChanges, ! chord.leftKeys.empty() && ! chord.rightKeys.empty());
    }

    void addCandidate (const ResolutionInputs& in, const Chord& chord)
    {
        // A chord already a candidate in this window adds nothing; only its right-hand priority
        // line is written again, when the log keeps such lines.
        if (in.state.hasCandidateFor (chord.keys)
            && (in.log.quiet() || chord.leftKeys.empty() || chord.rightKeys.empty()))
        {
            noteChordIsCandidate (in.state, chord);
            return;
        }

        const int note = candidateNoteFor (in, chord);

        if (note == noNote)
            return;

        if (in.state.hasCandidateFor (chord.keys))
        {
            noteChordIsCandidate (in.state, chord);
            return;
        }

        FingeringCandidate candidate;
        candidate.keys = chord.keys;
        candidate.note = note;
        candidate.time = chord.now;
        candidate.hasRightHand = ! chord.rightKeys.empty();
        candidate.hasLeftHand = ! chord.leftKeys.empty();
        in.state.addCandidate (candidate);
        noteChordIsCandidate (in.state, chord);

        in.log.write ("Added potential fingering: note ", note, " with ", candidate.keys.size(),
                      " keys (priority: ", candidate.priority(), ")");
    }

    //==============================================================================
    // Hand detection and transitions

    struct HandInfo
    {
        bool hasLeftHand = false;
        bool hasValidLeftFingering = false;
        bool hasValidRightFingering = false;
    };

    /** Stamps the time of a one-handed chord and logs what the hands are doing. */
    HandInfo detectHands (const ResolutionInputs& in, const Chord& chord, std::uint32_t t)
    {
        auto& state = in.state;
        auto& log = in.log;

        HandInfo hands;
        hands.hasLeftHand = hasLeftHandKey (in.groups, log, chord.keys);

        if (hands.hasLeftHand)
            state.rememberLeftHandFingering (chord.keys);

        if (! hands.hasLeftHand && ! chord.rightKeys.empty())
        {
            state.rightHandOnlyAt (t);
            log.write ("RIGHT HAND ONLY NOTE - tracking time at ", t);
        }

        if (chord.rightKeys.empty() && hands.hasLeftHand)
        {
            state.leftHandOnlyAt (t);
            log.write ("LEFT HAND ONLY NOTE - tracking time at ", t);
        }

        auto& fingerings = chord.held->handFingerings;

        if (! fingerings.has_value())
            fingerings = HeldChordKeys::HandFingerings { ! chord.leftKeys.empty() && lookUp (in.table, chord.leftKeys).has_value(),
                                                         ! chord.rightKeys.empty() && lookUp (in.table, chord.rightKeys).has_value() };

        hands.hasValidLeftFingering = fingerings->validLeft;
        hands.hasValidRightFingering = fingerings->validRight;

        if (log.quiet())
            return hands;

        log.write ("Hand detection: hasLeftHand=", flag (hands.hasLeftHand),
                   ", hasValidLeftFingering=", flag (hands.hasValidLeftFingering),
                   ", currentLeftHandKeys.size()=", chord.leftKeys.size(),
                   ", currentRightHandKeys.size()=", chord.rightKeys.size());
        log.write ("Current left hand keys: ", keyList (chord.leftKeys));
        log.write ("Current right hand keys: ", keyList (chord.rightKeys));
        log.write ("Timing: lastLeftHandOnlyTime=", state.lastLeftHandOnlyTime(),
                   ", lastRightHandOnlyTime=", state.lastRightHandOnlyTime(), ", diff=",
                   moreRecent (state.lastRightHandOnlyTime(), state.lastLeftHandOnlyTime(), t)
                       ? "R2L possible" : "L2R possible");
        return hands;
    }

    /** Starts or completes the right-to-left and left-to-right transitions. Starting one cancels
        the other; a transition only starts shortly after the other hand played alone. */
    void updateTransitions (const ResolutionInputs& in, const Chord& chord, const HandInfo& hands, std::uint32_t t)
    {
        auto& state = in.state;
        auto& log = in.log;
        const auto window = (std::uint32_t) (2 * in.settings.latencyMs + 300);
        const auto rightTime = state.lastRightHandOnlyTime();
        const auto leftTime = state.lastLeftHandOnlyTime();
        const bool bothHands = ! chord.rightKeys.empty() && ! chord.leftKeys.empty();

        if (! state.rightToLeftTransitionActive() && bothHands && hands.hasValidLeftFingering
            && (std::uint32_t) (t - rightTime) < window && moreRecent (rightTime, leftTime, t))
        {
            state.startRightToLeftTransition();
            log.write ("RIGHT-TO-LEFT TRANSITION STARTED (more recent right hand activity)");
        }
        else if (state.rightToLeftTransitionActive() && chord.rightKeys.empty())
        {
            state.endRightToLeftTransition();
            log.write ("RIGHT-TO-LEFT TRANSITION COMPLETED");
        }

        if (! state.leftToRightTransitionActive() && bothHands && hands.hasValidRightFingering
            && (std::uint32_t) (t - leftTime) < window && moreRecent (leftTime, rightTime, t))
        {
            state.startLeftToRightTransition();
            log.write ("LEFT-TO-RIGHT TRANSITION STARTED (more recent left hand activity)");
        }
        else if (state.leftToRightTransitionActive() && chord.leftKeys.empty())
        {
            state.endLeftToRightTransition();
            log.write ("LEFT-TO-RIGHT TRANSITION COMPLETED");
        }
    }

    const char* handStateFor (const Chord& chord)
    {
        if (! chord.leftKeys.empty() && ! chord.rightKeys.empty())
            return "both";

        if (! chord.leftKeys.empty())
            return "left";

        if (! chord.rightKeys.empty())
            return "right";

        return "none";
    }

    void updateHandState (const ResolutionInputs& in, const Chord& chord, const HandInfo& hands, int currentNote)
    {
        if (! chord.rightKeys.empty() && ! hands.hasLeftHand)
            in.log.write ("Authentic fingering disabled - allowing right hand without left hand");

        const bool anyHandKey = ! chord.leftKeys.empty() || ! chord.rightKeys.empty();

        if (anyHandKey)
            in.state.setHandState (handStateFor (chord));

        if (chord.rightOnly() && fingering::isLeftHandNote (in.map, currentNote))
            in.log.write ("LEFT TO RIGHT DIRECT TRANSITION DETECTED - Priority handling");

        in.state.setHandState (handStateFor (chord));
    }

    /** The lines every closing writes about the held keys alone (they depend on the keys and the
        fixed fingering table only), made by the chord's first closing. */
    const std::vector<std::string>& chordLinesOf (const ResolutionInputs& in, const Chord& chord)
    {
        auto& made = chord.held->chordLines;

        if (made.has_value())
            return *made;

        std::vector<std::string> lines;
        lines.push_back (line ("Current chord keys: ", keyList (chord.keys)));

        std::string exact = "DEBUG - Exact chord key set: {";

        for (const auto& key : chord.keys)
        {
            exact += "\"";
            exact += key;
            exact += "\", ";
        }

        exact += "}";
        lines.push_back (std::move (exact));

        for (const auto& special : in.map.specials)
            if (special.keys == chord.keys)
                lines.emplace_back (special.exactMatchLine);

        for (const auto& special : in.map.specials)
        {
            if (auto note = lookUp (in.table, special.keys))
                lines.push_back (line ("Map test: ", special.mapTestName, " should yield note ", *note));
            else
                lines.push_back (line ("ERROR: ", special.mapTestName, " not found in map!"));
        }

        return made.emplace (std::move (lines));
    }

    void logChordDiagnostics (const ResolutionInputs& in, const Chord& chord, const HandInfo& hands)
    {
        if (in.log.quiet())
            return;

        for (const auto& chordLine : chordLinesOf (in, chord))
            in.log.write (chordLine);

        in.log.write ("Transition state: R2L=", in.state.rightToLeftTransitionActive() ? "active" : "inactive",
                      ", L2R=", in.state.leftToRightTransitionActive() ? "active" : "inactive",
                      ", validLeftHand=", flag (hands.hasValidLeftFingering),
                      ", validRightHand=", flag (hands.hasValidRightFingering));
    }

    //==============================================================================
    // Right-to-left pivot and left-to-right diagnostics

    const std::string equalsLine (25, '=');

    bool anyKeyIn (const KeySet& keys, const KeySet& row)
    {
        return std::any_of (keys.begin(), keys.end(), [&] (const KeyName& k) { return row.count (k) > 0; });
    }

    /** The pivot is allowed only when the two hands use no keyboard row in common. */
    bool canPivotRightToLeft (const ResolutionInputs& in, const Chord& chord)
    {
        if (fingering::isASharpSplit (in.map, chord.leftKeys, chord.rightKeys))
            return false;

        const auto& g = in.groups;
        const auto& right = chord.rightKeys;
        const auto& left = chord.leftKeys;

        return ! (anyKeyIn (right, g.rightTopRow) && anyKeyIn (left, g.leftTopRow))
            && ! (anyKeyIn (right, g.rightHomeRow) && anyKeyIn (left, g.leftHomeRow))
            && ! (anyKeyIn (right, g.rightBottomRow) && anyKeyIn (left, g.leftBottomRow));
    }

    /** Returns the left-hand keys' note when the pivot takes it (its modifiers still to come). */
    std::optional<int> tryRightToLeftPivot (const ResolutionInputs& in, const Chord& chord, std::uint32_t t)
    {
        auto& log = in.log;
        const bool allowed = canPivotRightToLeft (in, chord);
        const auto rightTime = in.state.lastRightHandOnlyTime();
        const auto leftTime = in.state.lastLeftHandOnlyTime();

        log.write ("=== R2L PIVOT DIAGNOSTICS ===");
        log.write ("Right hand keys: ", keyList (chord.rightKeys));
        log.write ("Left hand keys: ", keyList (chord.leftKeys));
        log.write ("Last right-hand-only time: ", rightTime);
        log.write ("Last left-hand-only time: ", leftTime);
        log.write ("canPivotRightToLeft result: ", allowed ? "ALLOWED" : "BLOCKED");
        log.write ("Transition direction: ", moreRecent (rightTime, leftTime, t) ? "Right-to-Left" : "Left-to-Right");
        log.write (equalsLine);

        if (! allowed)
        {
            log.write ("Right-to-left pivot BLOCKED by row restrictions or special fingering rules");
            return std::nullopt;
        }

        const int leftNote = noteFor (in.table, chord.leftKeys);

        if (leftNote == noNote)
        {
            log.write ("ERROR: Left hand fingering not found in map despite hasValidLeftHandFingeringNote=true");
            return std::nullopt;
        }

        return leftNote;
    }

    void logLeftToRightDiagnostics (const ResolutionInputs& in, const Chord& chord, std::uint32_t t)
    {
        auto& log = in.log;

        if (log.quiet())
            return;

        const auto rightTime = in.state.lastRightHandOnlyTime();
        const auto leftTime = in.state.lastLeftHandOnlyTime();

        log.write ("=== L2R PIVOT DIAGNOSTICS ===");
        log.write ("Left hand keys: ", keyList (chord.leftKeys));
        log.write ("Right hand keys: ", keyList (chord.rightKeys));
        log.write ("Last left-hand-only time: ", leftTime);
        log.write ("Last right-hand-only time: ", rightTime);
        log.write ("Transition direction: ", moreRecent (leftTime, rightTime, t) ? "Left-to-Right" : "Right-to-Left");
        log.write (equalsLine);
        log.write (starLine());
        log.write ("\u2605\u2605\u2605 LEFT-TO-RIGHT TRANSITION IN PROGRESS - Using default right hand priority \u2605\u2605\u2605");
        log.write (starLine());
    }

    //==============================================================================
    // Base note

    void logHighDSharpDiagnostics (const ResolutionInputs& in, const Chord& chord)
    {
        static const KeySet iop { "i", "o", "p", "]" };
        static const KeySet ertiop { "e", "r", "t", "i", "o", "p", "]" };

        if (chord.keys != iop && chord.keys != ertiop)
            return;

        in.log.write ("DEBUG: Detected IOP]/ERTIOP] fingering - processing through normal pipeline");

        if (auto note = lookUp (in.table, iop))
            in.log.write ("DEBUG: Map lookup for IOP] fingering succeeds with note ", *note);
        else
            in.log.write ("DEBUG: Map lookup for IOP] fingering FAILS!");

        if (auto note = lookUp (in.table, ertiop))
            in.log.write ("DEBUG: Map lookup for ERTIOP] fingering succeeds with note ", *note);
        else
            in.log.write ("DEBUG: Map lookup for ERTIOP] fingering FAILS!");
    }

    /** The lines of what the base-note rules and the final checks found on their way. */
    void logFindings (Log& log, const Chord& chord, const fingering::ChordNote& resolved)
    {
        using Kind = fingering::Finding::Kind;

        for (const auto& found : resolved)
        {
            switch (found.kind)
            {
                case Kind::rightHandPart:
                    log.write ("RIGHT HAND PRIORITY: Found note ", found.note, " for keys: ", keyList (chord.rightKeys));
                    break;
                case Kind::rightHandPartMissing:
                    log.write ("No mapping found for right hand keys");
                    break;
                case Kind::fullChord:
                    log.write ("Found full chord mapping: ", found.note);
                    break;
                case Kind::fullChordMissing:
                    log.write ("No mapping found for current chord keys");
                    break;
                case Kind::leftHandPart:
                    log.write ("Found LEFT HAND note mapping: ", found.note, " for keys: ", keyList (chord.leftKeys));
                    break;
                case Kind::ruleLine:
                    log.write (found.line);
                    break;
            }
        }
    }

    /** A chord that plays no note of its own: a partial lift of the sounding fingering keeps
        its note; anything else has no valid mapping. */
    Resolution noNoteOfItsOwn (const ResolutionInputs& in, const Chord& chord, int currentNote)
    {
        const auto& stable = in.state.stableFingering();

        if (! stable.empty() && isSubsetOf (chord.keys, stable))
        {
            in.log.write ("Subset release. Holding old note: ", currentNote);
            return { Resolution::Kind::keepsSounding, currentNote };
        }

        return { Resolution::Kind::noValidMapping, noNote };
    }
}

//==============================================================================
Chord resolver::readChord (const ResolutionInputs& in, std::uint32_t now)
{
    // The window this call runs: the open one, or the one it opens now.
    const auto windowDue = (in.state.dynamicWindowActive() ? in.state.dynamicWindowStart() : now)
                         + static_cast<std::uint32_t> (in.settings.latencyMs);

    Chord chord (readHeldKeys (in), now, windowDue);

    for (const auto& octaveKeyLine : chord.held->octaveKeyLines)
        in.log.write (octaveKeyLine);

    return chord;
}

std::optional<int> resolver::runFingeringWindow (const ResolutionInputs& in, const Chord& chord)
{
    auto& state = in.state;

    if (! state.dynamicWindowActive())
    {
        state.openWindow (chord.now);
        in.log.write ("Starting dynamic fingering window at ", chord.now);
    }

    // Elapsed time as an unsigned difference, so the window also closes across the wrap.
    const auto elapsed = (std::uint32_t) (chord.now - state.dynamicWindowStart());

    if (elapsed < (std::uint32_t) in.settings.latencyMs)
    {
        addCandidate (in, chord);
        return std::nullopt;
    }

    // This closing decides anew what the held chord settles on.
    state.forgetSettledClosing();

    if (state.fingeringCandidates().empty())
    {
        in.log.write ("Dynamic fingering window expired with no valid fingerings");
        state.closeWindow();
        return std::nullopt;
    }

    // Highest priority first; among equals the one added first.
    const auto selected = state.takeBestCandidate();
    in.log.write ("Selected fingering with ", selected.keys.size(), " keys, note: ", selected.note,
                  " (priority: ", selected.priority(), ")");
    return selected.note;
}

Resolution resolver::resolveSelectedChord (const ResolutionInputs& in, const Chord& chord, int selectedNote,
                                           int currentNote, std::uint32_t now)
{
    const auto hands = detectHands (in, chord, now);
    updateTransitions (in, chord, hands, now);
    updateHandState (in, chord, hands, currentNote);
    logChordDiagnostics (in, chord, hands);

    if (in.state.rightToLeftTransitionActive() && hands.hasValidLeftFingering)
    {
        if (auto leftNote = tryRightToLeftPivot (in, chord, now))
            return { Resolution::Kind::pivot, *leftNote };
    }

    if (in.state.leftToRightTransitionActive() && hands.hasValidRightFingering)
        logLeftToRightDiagnostics (in, chord, now);

    const auto resolved = fingering::resolveChord (in.map, in.table, chord.keys, chord.leftKeys, chord.rightKeys, selectedNote);

    if (resolved.rule == fingering::Rule::aSharp)
        return { Resolution::Kind::aSharp, resolved.note };

    logHighDSharpDiagnostics (in, chord);
    logFindings (in.log, chord, resolved);

    if (resolved.rule == fingering::Rule::none)
        return noNoteOfItsOwn (in, chord, currentNote);

    return { Resolution::Kind::chord, resolved.note };
}

bool resolver::hasLeftHandKey (const KeyGroups& groups, Log& log, const KeySet& keys)
{
    for (const auto& key : keys)
    {
        if (groups.leftHandKeySet.count (key) > 0)
        {
            log.write ("Left hand key found: ", key);
            return true;
        }
    }

    return false;
}

//==============================================================================
int FingeringCandidate::priority() const
{
    int score = (int) keys.size() * 100;

    if (hasLeftHand && hasRightHand)
        score += 75;
    else if (hasRightHand)
        score += 50;

    return score;
}

} // namespace quill
