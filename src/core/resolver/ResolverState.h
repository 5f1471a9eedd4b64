#pragma once

#include "core/Settings.h"
#include "core/fingering/KeyNames.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quill
{

struct FingeringCandidate
{
    KeySet keys;
    int note = -1;
    std::uint32_t time = 0;
    bool hasRightHand = false;
    bool hasLeftHand = false;

    int priority() const;
};

/** The held keys as every resolution reads them: the chord's playing keys, split by hand, and the
    temporary octave keys among them. They change only when the held keys change, so they are
    worked out once per change, not at every tick a held chord is re-evaluated. */
struct HeldChordKeys
{
    std::uint32_t keyChanges = 0;          ///< the held keys' change count they were read at
    KeySet keys;                           ///< held keys without octave keys and "q"
    KeySet leftKeys;                       ///< keys that are in leftHandKeySet
    KeySet rightKeys;                      ///< keys that are in rightHandKeySet
    bool tempOctaveUp = false;             ///< a key of tempOctaveUpKeys is held
    bool tempOctaveDown = false;           ///< a key of tempOctaveDownKeys is held
    std::vector<std::string> octaveKeyLines; ///< the lines each reading writes for those keys

    /** What each closing of the chord looks up in the fingering table and logs about the held
        keys alone, made by the first closing that needs it: a held chord's closings reuse it. */
    struct HandFingerings
    {
        bool validLeft = false;  ///< the left-hand keys alone are a fingering
        bool validRight = false; ///< the right-hand keys alone are a fingering
    };

    mutable std::optional<HandFingerings> handFingerings;
    /** The chord's keys, its exact matches and the map tests, as a full log writes them. */
    mutable std::optional<std::vector<std::string>> chordLines;
};

/** What the closing of a fingering window reads besides the window's own candidates. Two closings
    of the same held chord that see the same inputs resolve it the same way. */
struct ClosingInputs
{
    Settings settings;
    std::uint32_t keyChanges = 0;
    int globalOctaveShift = 0;
    bool octaveShiftTracking = false;
    int currentNote = -1;
    bool currentNoteStruck = false;
    bool noteOnQueued = false;
    bool rightToLeftTransition = false;
    bool leftToRightTransition = false;
    bool breathGateClosed = false;

    bool operator== (const ClosingInputs&) const = default;
};

/** The resolver's memory between calls: the dynamic fingering window and its candidates, the
    hands' history, and the last stable fingering. */
class ResolverState
{
public:
    // The dynamic fingering window
    bool dynamicWindowActive() const { return windowActive; }
    std::uint32_t dynamicWindowStart() const { return windowStart; }
    const std::vector<FingeringCandidate>& fingeringCandidates() const { return candidates; }
    bool hasCandidateFor (const KeySet& keys) const
    {
        return std::any_of (candidates.begin(), candidates.end(), [&keys] (const FingeringCandidate& c) { return c.keys == keys; });
    }

    /** True when the open window already has the chord of the held keys with this change count
        as a candidate, and that chord has no octave key to note on each pass: while the window
        stays open, a pass over those keys adds nothing, unless it writes the two-handed chord's
        priority line again (a log that keeps such lines). */
    bool chordOfKeysIsCandidate (std::uint32_t keyChanges, bool logKeepsPriorityLines) const
    {
        return windowActive && candidateKeys.has_value() && candidateKeys->keyChanges == keyChanges
            && ! (candidateKeys->twoHanded && logKeepsPriorityLines);
    }
    void noteChordOfKeysIsCandidate (std::uint32_t keyChanges, bool twoHanded) { candidateKeys = CandidateKeys { keyChanges, twoHanded }; }

    /** Opens the window at start with no candidates. */
    void openWindow (std::uint32_t start)
    {
        windowActive = true;
        windowStart = start;
        candidates.clear();
        candidateKeys.reset();
    }
    /** Closes the window; its candidates stay until the next one opens. A change of the held
        keys closes it this way, so the next resolution opens a fresh one. */
    void closeWindow()
    {
        windowActive = false;
        candidateKeys.reset();
    }
    /** Closes the window and forgets its candidates. */
    void resetWindow()
    {
        windowActive = false;
        candidates.clear();
        candidateKeys.reset();
    }
    void addCandidate (const FingeringCandidate& candidate) { candidates.push_back (candidate); }
    /** Closes a window that has candidates and returns the one with the highest priority (among
        equals the one added first). */
    FingeringCandidate takeBestCandidate()
    {
        std::stable_sort (candidates.begin(), candidates.end(),
                          [] (const FingeringCandidate& a, const FingeringCandidate& b) { return a.priority() > b.priority(); });
        const auto best = candidates.front();
        resetWindow();
        return best;
    }

    // The hands' history
    std::uint32_t lastRightHandOnlyTime() const { return rightOnlyTime; }
    std::uint32_t lastLeftHandOnlyTime() const { return leftOnlyTime; }
    bool rightToLeftTransitionActive() const { return rightToLeft; }
    bool leftToRightTransitionActive() const { return leftToRight; }
    const std::string& handState() const { return hands; }
    const KeySet& previousLeftHandFingering() const { return previousLeftHand; }

    void rightHandOnlyAt (std::uint32_t time) { rightOnlyTime = time; }
    void leftHandOnlyAt (std::uint32_t time) { leftOnlyTime = time; }
    /** Starting one transition cancels the other. */
    void startRightToLeftTransition()
    {
        rightToLeft = true;
        leftToRight = false;
    }
    void startLeftToRightTransition()
    {
        leftToRight = true;
        rightToLeft = false;
    }
    void endRightToLeftTransition() { rightToLeft = false; }
    void endLeftToRightTransition() { leftToRight = false; }
    void setHandState (const std::string& state) { hands = state; }
    void rememberLeftHandFingering (const KeySet& keys) { previousLeftHand = keys; }

    // The settled chord: the last closing found its note already sounding and held it
    /** The inputs that closing saw; nothing when the last closing did anything else. */
    const std::optional<ClosingInputs>& settledClosing() const { return settled; }
    void closingHeldItsNote (const ClosingInputs& inputs) { settled = inputs; }
    void forgetSettledClosing() { settled.reset(); }

    // The held keys, read once per change of them
    /** The keys last read, when they were read at this change count of the held keys. */
    std::shared_ptr<const HeldChordKeys> chordKeysAt (std::uint32_t keyChanges) const
    {
        return chordKeys != nullptr && chordKeys->keyChanges == keyChanges ? chordKeys : nullptr;
    }
    void rememberChordKeys (std::shared_ptr<const HeldChordKeys> keys) { chordKeys = std::move (keys); }

    // The fingering the sounding note was last resolved from
    const KeySet& stableFingering() const { return stable; }
    void setStableFingering (const KeySet& keys) { stable = keys; }
    void clearStableFingering() { stable.clear(); }

private:
    bool windowActive = false;
    std::uint32_t windowStart = 0;
    std::vector<FingeringCandidate> candidates;

    struct CandidateKeys
    {
        std::uint32_t keyChanges = 0;
        bool twoHanded = false;
    };
    std::optional<CandidateKeys> candidateKeys;

    std::uint32_t rightOnlyTime = 0;
    std::uint32_t leftOnlyTime = 0;
    bool rightToLeft = false;
    bool leftToRight = false;
    std::string hands = "none";
    KeySet previousLeftHand;
    KeySet stable;
    std::optional<ClosingInputs> settled;
    std::shared_ptr<const HeldChordKeys> chordKeys;
};

} // namespace quill
