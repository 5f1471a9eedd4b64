#pragma once

#include "synth/ReedModel.h"
#include "synth/TimedMidi.h"

#include "core/platform/SpscQueue.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quill::synth
{

/** The modelled saxophone: one ReedModel played as a monophonic voice from MIDI, with the same
    threads and queue as SynthEngine (post() on one producer thread, render() on the audio
    thread, reset() and setBreathResponse() while nothing renders).

    What blows the reed: with the breath response on, controller 2 (breath, 0 to 127) from the
    moment a note starts until it ends; with it off, an envelope from the note-on's velocity
    that rises in some 5 ms and falls with the note-off in some 25 ms. Either way the level is
    smoothed per sample (no steps at the controller's rate). The lightest level brings the
    mouth pressure up to the reed's and is heard as air; above it the level sets how hard the
    reed closes on each cycle, the loudness and the tone's brightness together. Pitch bends
    move the bore 2 semitones either way; every channel plays the one voice.
    A note-on while a note sounds (or still dies away) is a legato: the bore's length glides to
    the new note under the same tone, and the old note's note-off changes nothing. A note ends
    with its breath: it fades as the level falls, and once it is inaudible the model comes to
    rest and the output is exact zeros.

    render() neither allocates, locks, logs nor calls the system. Should the model ever give a
    sample that is not a finite number, the block is silenced, the model is put back to rest
    and takeInstability() reports it once to whoever logs. */
class ModelledEngine final
{
public:
    static constexpr std::size_t queueCapacity = 4096;

    /** Allocates the delay lines for the given sample rate: never on the audio thread. */
    static std::unique_ptr<ModelledEngine> create (double sampleRate);

    ModelledEngine (const ModelledEngine&) = delete;
    ModelledEngine& operator= (const ModelledEngine&) = delete;

    double getSampleRate() const noexcept { return sampleRate; }

    /** Queues a message sent at timeNs; false when the queue is full or the message is empty
        or longer than 3 bytes. */
    bool post (const std::uint8_t* data, std::size_t size, std::int64_t timeNs) noexcept;

    /** Renders a block that starts playing at blockStartNs, each message at its own frame. */
    void render (float* left, float* right, std::uint32_t frames, std::int64_t blockStartNs) noexcept;

    /** Silence at once, every controller back to its start, the queue emptied. */
    void reset() noexcept;

    /** Whether controller 2 blows the reed (see above); off at first. */
    bool setBreathResponse (bool on) noexcept;
    bool hasBreathResponse() const noexcept { return breathResponse; }

    /** Whether the model is sounding or dying away (for tests; not while rendering elsewhere). */
    bool isSounding() const noexcept { return ! atRest; }

    /** True once after the model gave a sample that was not finite and was reset. */
    bool takeInstability() noexcept { return unstable.exchange (false); }

private:
    /** The tests' way in (defined only there): it makes the model give what one that blew up
        would, which nothing played through post() can, so that the reset can be driven. */
    friend struct ModelledEngineTestAccess;

    explicit ModelledEngine (double sampleRate);

    void apply (const TimedMidi& message) noexcept;
    void startNote (int note, int velocity) noexcept;
    void endNote (int note) noexcept;
    void silence() noexcept;
    void comeToRest() noexcept;
    void renderSpan (float* left, float* right, std::uint32_t frames) noexcept;
    double soundingNote() const noexcept;

    /** The voice renders in chunks of this many frames: within one, the smoothed level and
        the tone filter are worked out in closed form, which the compiler turns into vector
        operations instead of a chain of one sample after the other. */
    static constexpr std::uint32_t chunk = 8;

    /** A one-pole approach to a steady target over a chunk, and the second smoothing stage
        behind it: keep^(j + 1) for each frame j of a chunk, keep's and the smoothing's. */
    struct Approach
    {
        std::array<float, chunk> powers {};
        float smoothShare = 0.0f; ///< what the level's distance from the target adds to the smoothing's
    };

    Approach makeApproach (float coefficient) const noexcept;
    void retuneTone (float cutoffCoefficient) noexcept;
    template <bool steady>
    void renderChunk (float* left, float* right, std::uint32_t frames, const Approach& approach,
                      float target, float log2ToneRange, float fundamentalHz) noexcept;

    const double sampleRate;
    ReedModel reed;
    SpscQueue<TimedMidi, queueCapacity> queue;

    bool breathResponse = false;
    int note = -1;            ///< the note the keys hold, or -1
    double bend = 0.0;        ///< semitones, from the pitch wheel (2 either way)
    float breath = 0.0f;      ///< controller 2, 0 to 1
    float velocityLevel = 0.0f;
    float level = 0.0f, smoothLevel = 0.0f;
    float tone = 0.0f, toneState1 = 0.0f, toneState2 = 0.0f;
    int toneCountdown = 0;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f, breathCoefficient = 0.0f, smoothCoefficient = 0.0f;
    Approach attackApproach, releaseApproach, breathApproach;
    std::array<float, chunk> smoothPowers {};
    /** The tone filter's two stages over a chunk: the response of each to a unit sample q
        frames ago at [chunk + q] (zeros before, so that a column of the chunk's matrix is a run
        of this array), and what the stages' states add to frame j. */
    std::array<float, 2 * chunk> toneStage1 {}, toneStage2 {};
    std::array<float, chunk> toneKeepPowers {}, toneCarry {};
    std::array<float, chunk> toneLastRow {}; ///< the first stage's response at a chunk's last frame to each
    using Chunk = std::array<float, chunk>;
    double toneNote = -1.0e9; ///< the sounding note that toneFundamentalHz and toneLog2Range are for
    float toneFundamentalHz = 0.0f, toneLog2Range = 0.0f;
    float toneLevel = -1.0f, toneLevelHz = 0.0f; ///< the level and note the tone filter was last tuned for
    bool atRest = true;
    std::atomic<bool> unstable { false };
};

} // namespace quill::synth
