// processCurrentKeys: from the held keys to one note.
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

#include "core/resolver/ResolverSteps.h"
#include "core/breath/BreathGate.h"
#include "core/fingering/ChordNote.h"

#include <algorithm>
#include <optional>

namespace quill
{

using namespace resolver;

namespace
{
    constexpr int noNote = -1;

    /** The table's note for a key set, or nothing when the set is no entry. */
    std::optional<int> lookUp (const Instrument& instrument, const KeySet& keys)
    {
        auto it = instrument.fingeringTable.find (keys);

        if (it == instrument.fingeringTable.end())
            return std::nullopt;

        return it->second;
    }

    /** The table's note, with a missing entry and a stored -1 both meaning no note. */
    int noteFor (const Instrument& instrument, const KeySet& keys)
    {
        return lookUp (instrument, keys).value_or (noNote);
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
    std::shared_ptr<const HeldChordKeys> readHeldKeys (Instrument& instrument)
    {
        const auto keyChanges = instrument.heldKeys.keyChanges();

        if (auto known = instrument.resolver.chordKeysAt (keyChanges))
            return known;

        const auto& groups = instrument.groups;
        auto held = std::make_shared<HeldChordKeys>();
        held->keyChanges = keyChanges;

        for (const auto& key : instrument.heldKeys.activeKeys())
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
        own::resolver (instrument).rememberChordKeys (held);
        return held;
    }

    /** Notes the temporary octave keys and strips every octave key and "q" from the chord. */
    Chord readChord (Instrument& instrument, std::uint32_t now)
    {
        // The window this call runs: the open one, or the one it opens now.
        const auto& resolver = instrument.resolver;
        const auto windowDue = (resolver.dynamicWindowActive() ? resolver.dynamicWindowStart() : now)
                             + static_cast<std::uint32_t> (instrument.settings.latencyMs);

        Chord chord (readHeldKeys (instrument), now, windowDue);

        for (const auto& octaveKeyLine : chord.held->octaveKeyLines)
            instrument.log (octaveKeyLine);

        if (chord.tempOctaveUp || chord.tempOctaveDown)
            own::scheduler (instrument).recordActivity (instrument.now());

        return chord;
    }

    //==============================================================================
    // Dynamic fingering window

    /** The note a chord stands for while the window is open, or -1 for none. */
    int candidateNoteFor (Instrument& instrument, const Chord& chord)
    {
        const auto window = fingering::windowNoteFor (instrument.fingeringMap(), instrument.fingeringTable, chord.keys, chord.leftKeys, chord.rightKeys);

        if (window.bothHandsRightPartListed)
        {
            const auto& previous = instrument.resolver.previousLeftHandFingering();

            if (! previous.empty() && isSubsetOf (chord.leftKeys, previous))
                instrument.log ("LEFT-TO-RIGHT TRANSITION: Using right hand note priority");
            else
                instrument.log ("Standard right hand priority");
        }

        return window.note;
    }

    /** The window has the chord as a candidate now: the passes over the same held keys that
        follow can tell so without reading the chord again. */
    void noteChordIsCandidate (Instrument& instrument, const Chord& chord)
    {
        if (chord.held->octaveKeyLines.empty() && ! chord.tempOctaveUp && ! chord.tempOctaveDown)
            own::resolver (instrument).noteChordOfKeysIsCandidate (chord.held->keyChanges,
                                                                   ! chord.leftKeys.empty() && ! chord.rightKeys.empty());
    }

    void addCandidate (Instrument& instrument, const Chord& chord)
    {
        // A chord already a candidate in this window adds nothing; only its right-hand priority
        // line is written again, when the log keeps such lines.
        if (instrument.resolver.hasCandidateFor (chord.keys)
            && (instrument.logSink.quiet() || chord.leftKeys.empty() || chord.rightKeys.empty()))
        {
            noteChordIsCandidate (instrument, chord);
            return;
        }

        const int note = candidateNoteFor (instrument, chord);

        if (note == noNote)
            return;

        if (instrument.resolver.hasCandidateFor (chord.keys))
        {
            noteChordIsCandidate (instrument, chord);
            return;
        }

        FingeringCandidate candidate;
        candidate.keys = chord.keys;
        candidate.note = note;
        candidate.time = chord.now;
        candidate.hasRightHand = ! chord.rightKeys.empty();
        candidate.hasLeftHand = ! chord.leftKeys.empty();
        own::resolver (instrument).addCandidate (candidate);
        noteChordIsCandidate (instrument, chord);

        instrument.log ("Added potential fingering: note ", note, " with ", candidate.keys.size(),
                              " keys (priority: ", candidate.priority(), ")");
    }

    /** Runs the window. Returns the selected note once the window has expired with a candidate;
        nothing while it is open or when it closed empty. */
    std::optional<int> runFingeringWindow (Instrument& instrument, const Chord& chord)
    {
        if (! instrument.resolver.dynamicWindowActive())
        {
            own::resolver (instrument).openWindow (chord.now);
            instrument.log ("Starting dynamic fingering window at ", chord.now);
        }

        // Elapsed time as an unsigned difference, so the window also closes across the wrap.
        const auto elapsed = (std::uint32_t) (chord.now - instrument.resolver.dynamicWindowStart());

        if (elapsed < (std::uint32_t) instrument.settings.latencyMs)
        {
            addCandidate (instrument, chord);
            return std::nullopt;
        }

        // This closing decides anew what the held chord settles on.
        own::resolver (instrument).forgetSettledClosing();

        if (instrument.resolver.fingeringCandidates().empty())
        {
            instrument.log ("Dynamic fingering window expired with no valid fingerings");
            own::resolver (instrument).closeWindow();
            return std::nullopt;
        }

        // Highest priority first; among equals the one added first.
        const auto selected = own::resolver (instrument).takeBestCandidate();
        instrument.log ("Selected fingering with ", selected.keys.size(), " keys, note: ", selected.note,
                              " (priority: ", selected.priority(), ")");
        return selected.note;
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
    HandInfo detectHands (Instrument& instrument, const Chord& chord, std::uint32_t& t)
    {
        HandInfo hands;
        hands.hasLeftHand = instrument.hasLeftHandKey (chord.keys);

        if (hands.hasLeftHand)
            own::resolver (instrument).rememberLeftHandFingering (chord.keys);

        if (! chord.rightKeys.empty())
            own::heldKeys (instrument).rememberRightHandKeys (chord.rightKeys);

        t = instrument.now();

        if (! hands.hasLeftHand && ! chord.rightKeys.empty())
        {
            own::resolver (instrument).rightHandOnlyAt (t);
            instrument.log ("RIGHT HAND ONLY NOTE - tracking time at ", t);
        }

        if (chord.rightKeys.empty() && hands.hasLeftHand)
        {
            own::resolver (instrument).leftHandOnlyAt (t);
            instrument.log ("LEFT HAND ONLY NOTE - tracking time at ", t);
        }

        auto& fingerings = chord.held->handFingerings;

        if (! fingerings.has_value())
            fingerings = HeldChordKeys::HandFingerings { ! chord.leftKeys.empty() && lookUp (instrument, chord.leftKeys).has_value(),
                                                         ! chord.rightKeys.empty() && lookUp (instrument, chord.rightKeys).has_value() };

        hands.hasValidLeftFingering = fingerings->validLeft;
        hands.hasValidRightFingering = fingerings->validRight;

        if (instrument.logSink.quiet())
            return hands;

        instrument.log ("Hand detection: hasLeftHand=", flag (hands.hasLeftHand),
                              ", hasValidLeftFingering=", flag (hands.hasValidLeftFingering),
                              ", currentLeftHandKeys.size()=", chord.leftKeys.size(),
                              ", currentRightHandKeys.size()=", chord.rightKeys.size());
        instrument.log ("Current left hand keys: ", keyList (chord.leftKeys));
        instrument.log ("Current right hand keys: ", keyList (chord.rightKeys));
        instrument.log ("Timing: lastLeftHandOnlyTime=", instrument.resolver.lastLeftHandOnlyTime(),
                              ", lastRightHandOnlyTime=", instrument.resolver.lastRightHandOnlyTime(), ", diff=",
                              moreRecent (instrument.resolver.lastRightHandOnlyTime(), instrument.resolver.lastLeftHandOnlyTime(), t)
                                  ? "R2L possible" : "L2R possible");
        return hands;
    }

    /** Starts or completes the right-to-left and left-to-right transitions. Starting one cancels
        the other; a transition only starts shortly after the other hand played alone. */
    void updateTransitions (Instrument& instrument, const Chord& chord, const HandInfo& hands, std::uint32_t t)
    {
        const auto window = (std::uint32_t) (2 * instrument.settings.latencyMs + 300);
        const auto rightTime = instrument.resolver.lastRightHandOnlyTime();
        const auto leftTime = instrument.resolver.lastLeftHandOnlyTime();
        const bool bothHands = ! chord.rightKeys.empty() && ! chord.leftKeys.empty();

        if (! instrument.resolver.rightToLeftTransitionActive() && bothHands && hands.hasValidLeftFingering
            && (std::uint32_t) (t - rightTime) < window && moreRecent (rightTime, leftTime, t))
        {
            own::resolver (instrument).startRightToLeftTransition();
            instrument.log ("RIGHT-TO-LEFT TRANSITION STARTED (more recent right hand activity)");
        }
        else if (instrument.resolver.rightToLeftTransitionActive() && chord.rightKeys.empty())
        {
            own::resolver (instrument).endRightToLeftTransition();
            instrument.log ("RIGHT-TO-LEFT TRANSITION COMPLETED");
        }

        if (! instrument.resolver.leftToRightTransitionActive() && bothHands && hands.hasValidRightFingering
            && (std::uint32_t) (t - leftTime) < window && moreRecent (leftTime, rightTime, t))
        {
            own::resolver (instrument).startLeftToRightTransition();
            instrument.log ("LEFT-TO-RIGHT TRANSITION STARTED (more recent left hand activity)");
        }
        else if (instrument.resolver.leftToRightTransitionActive() && chord.leftKeys.empty())
        {
            own::resolver (instrument).endLeftToRightTransition();
            instrument.log ("LEFT-TO-RIGHT TRANSITION COMPLETED");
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

    void updateHandState (Instrument& instrument, const Chord& chord, const HandInfo& hands)
    {
        if (! chord.rightKeys.empty() && ! hands.hasLeftHand)
            instrument.log ("Authentic fingering disabled - allowing right hand without left hand");

        const bool anyHandKey = ! chord.leftKeys.empty() || ! chord.rightKeys.empty();

        if (anyHandKey)
            own::resolver (instrument).setHandState (handStateFor (chord));

        if (chord.rightOnly() && fingering::isLeftHandNote (instrument.fingeringMap(), instrument.sounding.currentNote()))
            instrument.log ("LEFT TO RIGHT DIRECT TRANSITION DETECTED - Priority handling");

        own::resolver (instrument).setHandState (handStateFor (chord));
    }

    /** The lines every closing writes about the held keys alone (they depend on the keys and the
        fixed fingering table only), made by the chord's first closing. */
    const std::vector<std::string>& chordLinesOf (const Instrument& instrument, const Chord& chord)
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

        for (const auto& special : instrument.fingeringMap().specials)
            if (special.keys == chord.keys)
                lines.emplace_back (special.exactMatchLine);

        for (const auto& special : instrument.fingeringMap().specials)
        {
            if (auto note = lookUp (instrument, special.keys))
                lines.push_back (line ("Map test: ", special.mapTestName, " should yield note ", *note));
            else
                lines.push_back (line ("ERROR: ", special.mapTestName, " not found in map!"));
        }

        return made.emplace (std::move (lines));
    }

    void logChordDiagnostics (Instrument& instrument, const Chord& chord, const HandInfo& hands)
    {
        if (instrument.logSink.quiet())
            return;

        for (const auto& chordLine : chordLinesOf (instrument, chord))
            instrument.log (chordLine);

        instrument.log ("Transition state: R2L=", instrument.resolver.rightToLeftTransitionActive() ? "active" : "inactive",
                              ", L2R=", instrument.resolver.leftToRightTransitionActive() ? "active" : "inactive",
                              ", validLeftHand=", flag (hands.hasValidLeftFingering),
                              ", validRightHand=", flag (hands.hasValidRightFingering));
    }

    //==============================================================================
    // Right-to-left pivot and left-to-right diagnostics

    const std::string starLine = [] {
        std::string stars;

        for (int i = 0; i < 43; ++i)
            stars += "\u2605";

        return stars;
    }();

    const std::string equalsLine (25, '=');

    bool anyKeyIn (const KeySet& keys, const KeySet& row)
    {
        return std::any_of (keys.begin(), keys.end(), [&] (const KeyName& k) { return row.count (k) > 0; });
    }

    /** The pivot is allowed only when the two hands use no keyboard row in common. */
    bool canPivotRightToLeft (const Instrument& instrument, const Chord& chord)
    {
        if (fingering::isASharpSplit (instrument.fingeringMap(), chord.leftKeys, chord.rightKeys))
            return false;

        const auto& g = instrument.groups;
        const auto& right = chord.rightKeys;
        const auto& left = chord.leftKeys;

        return ! (anyKeyIn (right, g.rightTopRow) && anyKeyIn (left, g.leftTopRow))
            && ! (anyKeyIn (right, g.rightHomeRow) && anyKeyIn (left, g.leftHomeRow))
            && ! (anyKeyIn (right, g.rightBottomRow) && anyKeyIn (left, g.leftBottomRow));
    }

    /** Returns the pivot note (after its modifiers) when the pivot takes the left-hand note. */
    std::optional<int> tryRightToLeftPivot (Instrument& instrument, const Chord& chord, std::uint32_t t)
    {
        const bool allowed = canPivotRightToLeft (instrument, chord);
        const auto rightTime = instrument.resolver.lastRightHandOnlyTime();
        const auto leftTime = instrument.resolver.lastLeftHandOnlyTime();

        instrument.log ("=== R2L PIVOT DIAGNOSTICS ===");
        instrument.log ("Right hand keys: ", keyList (chord.rightKeys));
        instrument.log ("Left hand keys: ", keyList (chord.leftKeys));
        instrument.log ("Last right-hand-only time: ", rightTime);
        instrument.log ("Last left-hand-only time: ", leftTime);
        instrument.log ("canPivotRightToLeft result: ", allowed ? "ALLOWED" : "BLOCKED");
        instrument.log ("Transition direction: ", moreRecent (rightTime, leftTime, t) ? "Right-to-Left" : "Left-to-Right");
        instrument.log (equalsLine);

        if (! allowed)
        {
            instrument.log ("Right-to-left pivot BLOCKED by row restrictions or special fingering rules");
            return std::nullopt;
        }

        const int leftNote = noteFor (instrument, chord.leftKeys);

        if (leftNote == noNote)
        {
            instrument.log ("ERROR: Left hand fingering not found in map despite hasValidLeftHandFingeringNote=true");
            return std::nullopt;
        }

        const int pivotNote = applyPivotModifiers (instrument, leftNote);
        instrument.log (starLine);
        instrument.log ("\u2605\u2605\u2605 RIGHT-TO-LEFT TRANSITION: Using left hand note ", pivotNote, " \u2605\u2605\u2605");
        instrument.log (starLine);
        return pivotNote;
    }

    void logLeftToRightDiagnostics (Instrument& instrument, const Chord& chord, std::uint32_t t)
    {
        if (instrument.logSink.quiet())
            return;

        const auto rightTime = instrument.resolver.lastRightHandOnlyTime();
        const auto leftTime = instrument.resolver.lastLeftHandOnlyTime();

        instrument.log ("=== L2R PIVOT DIAGNOSTICS ===");
        instrument.log ("Left hand keys: ", keyList (chord.leftKeys));
        instrument.log ("Right hand keys: ", keyList (chord.rightKeys));
        instrument.log ("Last left-hand-only time: ", leftTime);
        instrument.log ("Last right-hand-only time: ", rightTime);
        instrument.log ("Transition direction: ", moreRecent (leftTime, rightTime, t) ? "Left-to-Right" : "Right-to-Left");
        instrument.log (equalsLine);
        instrument.log (starLine);
        instrument.log ("\u2605\u2605\u2605 LEFT-TO-RIGHT TRANSITION IN PROGRESS - Using default right hand priority \u2605\u2605\u2605");
        instrument.log (starLine);
    }

    //==============================================================================
    // Base note

    void logHighDSharpDiagnostics (Instrument& instrument, const Chord& chord)
    {
        static const KeySet iop { "i", "o", "p", "]" };
        static const KeySet ertiop { "e", "r", "t", "i", "o", "p", "]" };

        if (chord.keys != iop && chord.keys != ertiop)
            return;

        instrument.log ("DEBUG: Detected IOP]/ERTIOP] fingering - processing through normal pipeline");

        if (auto note = lookUp (instrument, iop))
            instrument.log ("DEBUG: Map lookup for IOP] fingering succeeds with note ", *note);
        else
            instrument.log ("DEBUG: Map lookup for IOP] fingering FAILS!");

        if (auto note = lookUp (instrument, ertiop))
            instrument.log ("DEBUG: Map lookup for ERTIOP] fingering succeeds with note ", *note);
        else
            instrument.log ("DEBUG: Map lookup for ERTIOP] fingering FAILS!");
    }

    /** The lines of what the base-note rules and the final checks found on their way. */
    void logFindings (Instrument& instrument, const Chord& chord, const fingering::ChordNote& resolved)
    {
        using Kind = fingering::Finding::Kind;

        for (const auto& found : resolved)
        {
            switch (found.kind)
            {
                case Kind::rightHandPart:
                    instrument.log ("RIGHT HAND PRIORITY: Found note ", found.note, " for keys: ", keyList (chord.rightKeys));
                    break;
                case Kind::rightHandPartMissing:
                    instrument.log ("No mapping found for right hand keys");
                    break;
                case Kind::fullChord:
                    instrument.log ("Found full chord mapping: ", found.note);
                    break;
                case Kind::fullChordMissing:
                    instrument.log ("No mapping found for current chord keys");
                    break;
                case Kind::leftHandPart:
                    instrument.log ("Found LEFT HAND note mapping: ", found.note, " for keys: ", keyList (chord.leftKeys));
                    break;
                case Kind::ruleLine:
                    instrument.log (found.line);
                    break;
            }
        }
    }

    /** A chord that plays no note of its own: a partial lift of the sounding fingering keeps
        its note; anything else has no valid mapping. */
    void applyNoNoteOfItsOwn (Instrument& instrument, const Chord& chord)
    {
        const auto& stable = instrument.resolver.stableFingering();

        if (! stable.empty() && isSubsetOf (chord.keys, stable))
        {
            instrument.log ("Subset release. Holding old note: ", instrument.sounding.currentNote());
            return;
        }

        applyNoValidMappingRule (instrument);
    }

    //==============================================================================
    /** Everything after the window: hands, transitions, pivot, the chord's note, modifiers and
        the note change. */
    void resolveSelectedChord (Instrument& instrument, const Chord& chord, int selectedNote)
    {
        std::uint32_t t = 0;
        const auto hands = detectHands (instrument, chord, t);
        updateTransitions (instrument, chord, hands, t);
        updateHandState (instrument, chord, hands);
        logChordDiagnostics (instrument, chord, hands);

        if (instrument.resolver.rightToLeftTransitionActive() && hands.hasValidLeftFingering)
        {
            if (auto pivotNote = tryRightToLeftPivot (instrument, chord, t))
            {
                applyNoteChange (instrument, *pivotNote, chord);
                return;
            }
        }

        if (instrument.resolver.leftToRightTransitionActive() && hands.hasValidRightFingering)
            logLeftToRightDiagnostics (instrument, chord, t);

        const auto resolved = fingering::resolveChord (instrument.fingeringMap(), instrument.fingeringTable, chord.keys, chord.leftKeys,
                                                       chord.rightKeys, selectedNote);

        if (resolved.rule == fingering::Rule::aSharp)
        {
            applyNoteChange (instrument, applyASharpModifiers (instrument, chord), chord);
            return;
        }

        logHighDSharpDiagnostics (instrument, chord);
        logFindings (instrument, chord, resolved);

        if (resolved.rule == fingering::Rule::none)
        {
            applyNoNoteOfItsOwn (instrument, chord);
            return;
        }

        applyNoteChange (instrument, applyMainModifiers (instrument, resolved.note, chord), chord);
    }
}

//==============================================================================
ClosingInputs resolver::closingInputsOf (const Instrument& instrument)
{
    const auto note = instrument.sounding.currentNote();

    ClosingInputs inputs;
    inputs.settings = instrument.settings;
    inputs.keyChanges = instrument.heldKeys.keyChanges();
    inputs.globalOctaveShift = instrument.heldKeys.globalOctaveShift();
    inputs.octaveShiftTracking = instrument.heldKeys.octaveShiftTracking();
    inputs.currentNote = note;
    inputs.currentNoteStruck = note != noNote && instrument.sounding.strikes().isSounding (note);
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
    return settled.has_value() && *settled == resolver::closingInputsOf (*this);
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

bool Instrument::hasLeftHandKey (const KeySet& keys)
{
    for (const auto& key : keys)
    {
        if (groups.leftHandKeySet.count (key) > 0)
        {
            log ("Left hand key found: ", key);
            return true;
        }
    }

    return false;
}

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

        applyNoKeysHeldRule (*this);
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

    const Chord chord = readChord (*this, callTime);

    if (chord.keys.empty())
    {
        applyNoChordRule (*this);
        resolverState.clearStableFingering();
        return;
    }

    if (auto selectedNote = runFingeringWindow (*this, chord))
        resolveSelectedChord (*this, chord, *selectedNote);
}

} // namespace quill
