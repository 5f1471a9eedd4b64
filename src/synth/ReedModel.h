#pragma once

#include <algorithm>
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

    class DelayLine final
    {
    public:
        explicit DelayLine (std::size_t capacityFrames);
        /** How long ago read() looks, in samples (at least 2; the taps are worked out here, so
            that reading costs four multiplications). */
        void setDelay (double delay) noexcept;
        /** The sample written the delay ago, by cubic Lagrange interpolation. */
        float read() const noexcept
        {
            const auto first = writeIndex - nearestTap;
            return h0 * buffer[first & mask] + h1 * buffer[(first - 1) & mask]
                 + h2 * buffer[(first - 2) & mask] + h3 * buffer[(first - 3) & mask];
        }

        void write (float sample) noexcept
        {
            buffer[writeIndex & mask] = sample;
            ++writeIndex;
        }

        void clear() noexcept;

    private:
        std::vector<float> buffer;
        std::size_t mask = 0, writeIndex = 0, nearestTap = 1; ///< how long ago the first tap was written
        float h0 = 0, h1 = 1, h2 = 0, h3 = 0;
    };

    void applyLoopLength (double loop) noexcept;

    const double sampleRate;
    DelayLine body, tip;
    double targetLoop = 100.0, loop = 100.0, glideCoefficient = 0.0;
    double fixedLoopDelay = 0.0;
    float bellState = 0.0f;
    float radiationGain = 1.0f;
    std::uint32_t noiseState = 0x2545f491u;
};

} // namespace quill::synth
