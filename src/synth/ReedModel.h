#pragma once

#include "synth/FloatVector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quill::synth
{

/** A saxophone as a digital waveguide: a reed, blown with a pressure, at the narrow end of a
    conical bore. The cone is two delay lines meeting at the reed (their lengths in the ratio of
    the cone's missing tip to its body), closed at the bell by a lowpass reflection; the reed is
    a pressure-controlled valve whose opening closes as the pressure across it rises. Below the
    threshold of oscillation (a pressure of some 0.6) only the breath's noise is heard; above
    it the bore speaks, its tone darkening and at last jumping register as the pressure nears
    the point where the reed shuts.

    Tuning: the loop's length is the period minus the delay of everything else in the loop
    (the bell filter's phase delay), and the delay lines read between samples by cubic Lagrange
    interpolation, whose delay is flat over the range played; with the reed at 45 % of the
    cone (where the fundamental stays strongest, so the tone does not flip to the octave as the
    breath swells), notes 50 to 84 measure within 5 cents of equal temperament at 44.1 and
    48 kHz from the threshold of the tone to the strongest breath, with no correction table.
    The tip is held to the whole sample nearest its share (the pitch depends on the loop's
    length alone, which the body makes up), so that only the body needs interpolating.

    Plain C++ with no state outside the object. Construction allocates (the delay lines, long
    enough for the lowest note); nothing else does, and tick() neither allocates, locks nor
    calls the system. */
class ReedModel final
{
public:
    /** The lowest fundamental the delay lines hold; lower notes sound at this frequency. */
    static constexpr double lowestHz = 25.0;

    explicit ReedModel (double sampleRate);

    double getSampleRate() const noexcept { return sampleRate; }

    /** The note to sound, in MIDI note numbers (fractional for a bend). At once when the bore
        is at rest; while it sounds, the bore's length glides there within a few milliseconds,
        so a legato changes the pitch under an unbroken tone. */
    void setNote (double midiNote, bool glide) noexcept;

    /** Sound for the given blowing pressures (0 to 1: the mouth pressure relative to the one
        that closes the reed), one per sample, written over them. The caller smooths them. */
    void process (float* pressureInSoundOut, std::uint32_t frames) noexcept;

    /** The bore from rest to a wave of the note's period at the given amplitude, as the tongue
        leaving the reed starts it: the tone then grows from there rather than from the breath's
        noise, and speaks within a few periods. */
    void strike (float amplitude) noexcept;

    /** Everything back to rest: the bore silent, the filters empty. */
    void clear() noexcept;

private:
    /** The bell returns this much of the wave (the rest radiates). */
    static constexpr float bellReflection = 0.95f;

    /** The reed: its reflection falls from reedOffset by reedSlope per unit of pressure across
        it, and stays within -1 to 1 (a closed reed reflects everything). */
    static constexpr float reedOffset = 0.7f, reedSlope = 0.3f;

    /** Turbulence in the mouthpiece, as a share of the pressure. */
    static constexpr float noiseShare = 0.025f;

    /** The bore runs in chunks of this many frames. While its length holds still and both
        delay lines are longer than a chunk, nothing a chunk writes is read in the same chunk:
        its frames are then worked out side by side, which the compiler turns into vector
        operations. */
    static constexpr std::uint32_t chunk = 8;
    using Chunk = std::array<float, chunk>;

    class DelayLine final
    {
    public:
        explicit DelayLine (std::size_t capacityFrames);
        /** How long ago read() looks, in samples (at least 2; the taps are worked out here, so
            that reading costs four multiplications). */
        void setDelay (double delay) noexcept;

        /** Where and how read() would look for a delay (setDelay's work, without setting it). */
        struct Taps
        {
            std::size_t nearest = 1;
            float h0 = 0, h1 = 1, h2 = 0, h3 = 0;
        };
        Taps tapsFor (double delay) const noexcept;

        /** read() with the given taps, so many frames ahead (none of them written yet). */
        float readAhead (const Taps& taps, std::uint32_t ahead) const noexcept
        {
            const auto first = writeIndex + ahead - taps.nearest;
            return taps.h0 * buffer[first & mask] + taps.h1 * buffer[(first - 1) & mask]
                 + taps.h2 * buffer[(first - 2) & mask] + taps.h3 * buffer[(first - 3) & mask];
        }
        /** The sample written the delay ago, by cubic Lagrange interpolation. */
        float read() const noexcept
        {
            const auto first = writeIndex - nearestTap;
            return h0 * buffer[first & mask] + h1 * buffer[(first - 1) & mask]
                 + h2 * buffer[(first - 2) & mask] + h3 * buffer[(first - 3) & mask];
        }

        /** What read() would give for each of the next chunk of frames, were nothing written
            meanwhile (the caller makes sure that a chunk's writes are not among its reads). */
        std::array<Vec4, 2> readChunk() const noexcept
        {
            const auto start = (writeIndex - nearestTap - 3) & mask;
            std::array<float, chunk + 3> wrapped;
            const float* taps = buffer.data() + start;

            if (start + chunk + 3 > buffer.size())
            {
                for (std::size_t k = 0; k < wrapped.size(); ++k)
                    wrapped[k] = buffer[(start + k) & mask];
                taps = wrapped.data();
            }

            std::array<Vec4, 2> out;
            for (std::uint32_t half = 0; half < 2; ++half)
            {
                const float* from = taps + 4 * half;
                out[half] = spread[0] * load4 (from + 3) + spread[1] * load4 (from + 2) + spread[2] * load4 (from + 1) + spread[3] * load4 (from);
            }
            return out;
        }

        /** readChunk() for a delay of whole samples (setDelay's fraction zero): the samples
            themselves, as the interpolation would give them. */
        std::array<Vec4, 2> readChunkWhole() const noexcept
        {
            const auto start = (writeIndex - nearestTap - 1) & mask;
            if (start + chunk <= mask + 1)
                return { load4 (buffer.data() + start), load4 (buffer.data() + start + 4) };

            Chunk wrapped;
            for (std::uint32_t j = 0; j < chunk; ++j)
                wrapped[j] = buffer[(start + j) & mask];
            return { load4 (wrapped.data()), load4 (wrapped.data() + 4) };
        }

        /** Whether a chunk's reads all lie before its first write. */
        bool readsBeforeChunk() const noexcept { return nearestTap >= chunk; }

        void write (float sample) noexcept
        {
            buffer[writeIndex & mask] = sample;
            ++writeIndex;
        }

        void writeChunk (const std::array<Vec4, 2>& samples) noexcept
        {
            const auto start = writeIndex & mask;
            if (start + chunk <= buffer.size())
            {
                store4 (buffer.data() + start, samples[0]);
                store4 (buffer.data() + start + 4, samples[1]);
            }
            else
            {
                Chunk flat;
                std::memcpy (flat.data(), samples.data(), sizeof flat);
                for (std::uint32_t j = 0; j < chunk; ++j)
                    buffer[(start + j) & mask] = flat[j];
            }
            writeIndex += chunk;
        }

        void clear() noexcept;

    private:
        std::vector<float> buffer;
        std::size_t mask = 0, writeIndex = 0, nearestTap = 1; ///< how long ago the first tap was written
        float h0 = 0, h1 = 1, h2 = 0, h3 = 0;
        std::array<Vec4, 4> spread { Vec4 {}, Vec4 {} + 1.0f, Vec4 {}, Vec4 {} }; ///< h0 to h3, each in every lane
    };

    void applyLoopLength (double loop) noexcept;
    void setLoopDelays (double loop, double tipDelay) noexcept;
    bool isGliding() const noexcept { return loop != targetLoop || tipDelay != targetTip; }
    void matchRadiationGain() noexcept;
    Chunk nextNoise() noexcept;
    void processChunk (float* samples, const Chunk& noise) noexcept;
    bool processGlidingChunk (float* samples, const Chunk& noise) noexcept;
    void processChunkFrom (float* samples, const Chunk& noise, const std::array<Vec4, 2>& fromBell,
                           const std::array<Vec4, 2>& fromTip) noexcept;
    static double glideStep (double current, double target, double coefficient) noexcept;
    void processFrames (float* samples, std::uint32_t frames, const Chunk& noise) noexcept;

    const double sampleRate;
    DelayLine body, tip;
    double targetLoop = 100.0, loop = 100.0, glideCoefficient = 0.0;
    /** The tip's length: whole samples while the bore holds still (reading it needs no
        interpolation), gliding on its own from one whole length to the next. The body takes
        the rest of the loop, so the pitch follows the loop alone. */
    double targetTip = 45.0, tipDelay = 45.0;
    double fixedLoopDelay = 0.0;
    float bellState = 0.0f;
    float radiationGain = 1.0f;
    /** White noise from eight 32-bit xorshift generators side by side, one per frame of a
        chunk: the same sound on every run, no shared state. */
    std::array<std::uint32_t, chunk> noiseLanes { 0x2545f491u, 0x9e3779b9u, 0x7f4a7c15u, 0x85ebca6bu,
                                                  0xc2b2ae35u, 0x27d4eb2fu, 0x165667b1u, 0xd3a2646cu };
};

inline ReedModel::DelayLine::Taps ReedModel::DelayLine::tapsFor (double delay) const noexcept
{
    delay = std::clamp (delay, 2.0, (double) (buffer.size() - 4));
    const auto whole = static_cast<std::size_t> (delay);
    const auto t = static_cast<float> (delay - (double) whole) + 1.0f; // place among the four taps

    // The four taps are the samples written (whole - 1) to (whole + 2) samples ago.
    Taps taps;
    taps.nearest = whole - 1;
    taps.h0 = -(t - 1.0f) * (t - 2.0f) * (t - 3.0f) * (1.0f / 6.0f);
    taps.h1 = t * (t - 2.0f) * (t - 3.0f) / 2.0f;
    taps.h2 = -t * (t - 1.0f) * (t - 3.0f) / 2.0f;
    taps.h3 = t * (t - 1.0f) * (t - 2.0f) * (1.0f / 6.0f);
    return taps;
}

inline void ReedModel::DelayLine::setDelay (double delay) noexcept
{
    const auto taps = tapsFor (delay);
    nearestTap = taps.nearest;
    h0 = taps.h0;
    h1 = taps.h1;
    h2 = taps.h2;
    h3 = taps.h3;
    spread = { splat4 (h0), splat4 (h1), splat4 (h2), splat4 (h3) };
}

__attribute__ ((always_inline)) inline ReedModel::Chunk ReedModel::nextNoise() noexcept
{
    Chunk noise;
    for (std::uint32_t j = 0; j < chunk; ++j)
    {
        auto bits = noiseLanes[j];
        bits ^= bits << 13;
        bits ^= bits >> 17;
        bits ^= bits << 5;
        noiseLanes[j] = bits;
        noise[j] = static_cast<float> (static_cast<std::int32_t> (bits)) * (1.0f / 2147483648.0f);
    }
    return noise;
}

__attribute__ ((always_inline)) inline void ReedModel::processChunk (float* samples, const Chunk& noise) noexcept
{
    processChunkFrom (samples, noise, body.readChunk(), tip.readChunkWhole());
}

__attribute__ ((always_inline)) inline void ReedModel::processChunkFrom (float* samples, const Chunk& noise, const std::array<Vec4, 2>& fromBell,
                                  const std::array<Vec4, 2>& fromTip) noexcept
{
    // The same steps as processFrames(), four frames to a vector.
    const Vec4 bell { bellState, 0.0f, 0.0f, 0.0f };
    // What reached the bell a frame before each of the chunk's frames.
    const std::array<Vec4, 2> bellBefore { __builtin_shufflevector (fromBell[0], bell, 4, 0, 1, 2),
                                           __builtin_shufflevector (fromBell[1], fromBell[0], 7, 0, 1, 2) };
    std::array<Vec4, 2> toTip, toBody;

    for (std::uint32_t half = 0; half < 2; ++half)
    {
        const Vec4 breath = load4 (samples + 4 * half) * (1.0f + noiseShare * load4 (noise.data() + 4 * half));
        const Vec4 reflected = -bellReflection * 0.5f * (fromBell[half] + bellBefore[half]);
        const Vec4 radiated = (fromBell[half] - bellBefore[half]) * radiationGain;
        const auto bits = (Vec4Mask) radiated;
        const Vec4Mask tiny = (Vec4) (bits & 0x7fffffff) < 1.0e-20f;
        store4 (samples + 4 * half, (Vec4) (bits & ~tiny));

        const Vec4 atReed = reflected - fromTip[half];
        const Vec4 across = breath - atReed;
        const Vec4 opening = reedOffset + reedSlope * across;
        const Vec4 reed = min4 (splat4 (1.0f), max4 (splat4 (-1.0f), opening));

        toTip[half] = reflected;
        toBody[half] = breath - across * reed - reflected;
    }

    bellState = fromBell[1][3];
    tip.writeChunk (toTip);
    body.writeChunk (toBody);
}

__attribute__ ((always_inline)) inline void ReedModel::process (float* samples, std::uint32_t frames) noexcept
{
    for (std::uint32_t first = 0; first < frames; first += chunk)
    {
        const auto noise = nextNoise();
        const auto count = std::min (chunk, frames - first);

        const bool gliding = isGliding();

        if (count == chunk && ! gliding && tip.readsBeforeChunk() && body.readsBeforeChunk())
            processChunk (samples + first, noise);
        else if (count < chunk || ! gliding || ! processGlidingChunk (samples + first, noise))
            processFrames (samples + first, count, noise);
    }
}

} // namespace quill::synth
