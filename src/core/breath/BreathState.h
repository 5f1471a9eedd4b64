#pragma once

#include "core/fingering/KeyNames.h"

#include <cstdint>
#include <optional>

namespace quill
{

/** The breath as the instrument plays it: the latest level, whether it sounds the notes (the gate,
    with hysteresis), how fast it rose to its onset, the note the fingers choose while no breath
    sounds it, and the last breath controller value sent. */
class BreathState
{
public:
    /** A level rising to onsetLevel opens the gate; it closes only when the level falls below
        releaseLevel, so a breath hovering at either threshold does not restart notes. */
    static constexpr int onsetLevel = 12;
    static constexpr int releaseLevel = 6;

    /** Onset velocity: softestOnsetVelocity plus velocityPerLevelPerMs for each level per
        millisecond the breath rose at, up to 127. The rise is the latest climb: from the reading
        it started from to the onset, timed from the first reading of the climb plus 1 ms, so
        that a rise arriving in one reading counts as taking 1 ms. Examples: 0 then 12 at once:
        127; 1 level a ms: 70; 12 levels over half a second: 41.

        A sensor's jitter and a resting level are not the climb:
        - Readings within jitterLevels of each other count as one level (±2 of jitter). A
          reading that falls back by no more than that below the climb's highest reading goes on
          with the climb; one that falls further, or back to where the climb started, starts it
          afresh.
        - A breath resting (readings within jitterLevels of each other) rose from its rest: after
          restMs or more of it, a reading above the rest by more than the rest's own spread starts
          the climb there, from the rest's last reading, unless it only carries a breath hovering
          below the onset level over it (a step within the jitter); after a shorter rest, only a
          step more than the jitter above it, to twice the onset level or more, does.
          Examples: 1 for 3 s, then 127: 127; 1 for 3 s, then 0.3 levels a ms: 50, as from 0;
          hovering at 10 with ±2 of jitter until a reading of 12: 41. */
    static constexpr int softestOnsetVelocity = 40;
    static constexpr int velocityPerLevelPerMs = 30;
    static constexpr int jitterLevels = 4;
    static constexpr std::uint32_t restMs = 2000;

    enum class Edge { none, onset, release };

    int level() const { return currentLevel; }
    bool breathing() const { return gateOpen; }
    int onsetVelocity() const { return velocity; }

    /** The note the held fingering chose while no breath sounded it (-1: none), and the keys
        that chose it. */
    int fingeredNote() const { return fingered; }
    const KeySet& fingeredKeys() const { return fingeredKeySet; }

    /** The breath controller value last sent (-1: none since the start), and the output epoch
        it was sent under (see MidiDevices::outputEpoch): what the output has, so that an output
        opened anew gets the level before a note strikes, and a controller left above 0 is
        brought back. The levels themselves arrive de-duplicated (see BreathPipeline). */
    int lastSentController() const { return lastSent; }
    unsigned lastSentEpoch() const { return sentEpoch; }

    /** True while a fingering held when breath play ended must be let go before the keys sound a
        note again. */
    bool waitsForKeysUp() const { return keysUpWanted; }

    //==============================================================================
    /** Follows a new level (clamped to 0..127) read at now; returns the gate's edge, if any. */
    Edge follow (int newLevel, std::uint32_t now);

    /** No breath: level 0, gate closed, the rise measured afresh. */
    void lose();

    void chooseNote (int note, const KeySet& keys)
    {
        fingered = note;
        fingeredKeySet = keys;
    }
    void forgetNote()
    {
        fingered = -1;
        fingeredKeySet.clear();
    }

    /** An onset came while the fingering window was still deciding the note: the window's
        closing strikes the note it decides at once, as the breath would have a moment later. */
    bool onsetWaitsForWindow() const { return onsetAwaitsWindow; }
    void awaitWindow (bool waits) { onsetAwaitsWindow = waits; }

    void controllerSent (int value, unsigned epoch)
    {
        lastSent = value;
        sentEpoch = epoch;
    }
    void waitForKeysUp (bool wanted) { keysUpWanted = wanted; }

    /** The keys held when the keyboard focus went: they were counted as let go then, but their
        key-ups went to another window, so until the next reading of the keys they may still be
        down. Empty once that reading came. */
    const KeySet& keysHeldAtFocusLoss() const { return keysAtFocusLoss; }
    void focusTookKeys (const KeySet& keys) { keysAtFocusLoss = keys; }
    void keysReadAgain() { keysAtFocusLoss.clear(); }

private:
    int currentLevel = 0;
    bool gateOpen = false;
    int velocity = softestOnsetVelocity;

    /** The readings since the climb started afresh: where it started from, its first reading
        and its highest. */
    int riseFrom = 0;
    std::optional<std::uint32_t> riseStart;
    int risePeak = 0;

    /** The latest run of readings within jitterLevels of each other: where the breath rests
        while the run lasts, and since when. */
    struct Rest
    {
        int lowest = 0;
        int highest = 0;
        std::uint32_t since = 0;
        bool started = false;
    };
    Rest rest;

    void followTheClimb (std::uint32_t now);
    void followTheRest (int previous, std::uint32_t now);

    int fingered = -1;
    KeySet fingeredKeySet;
    int lastSent = -1;
    unsigned sentEpoch = 0;
    bool keysUpWanted = false;
    bool onsetAwaitsWindow = false;
    KeySet keysAtFocusLoss;
};

} // namespace quill
