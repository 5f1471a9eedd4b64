#pragma once

#include <cstdint>
#include <vector>

namespace quill::synth
{

/** A saxophone as a digital waveguide: a reed, blown with a pressure, at the narrow end of a
    conical bore. The cone is two delay lines meeting at the reed (their lengths in the ratio of
    the cone's missing tip to its body), closed at the bell by a lowpass reflection; the reed is
    a pressure-controlled valve whose opening closes as the pressure across it rises. Blowing
    harder opens the valve's swing, so the tone grows louder and richer in upper harmonics
    together; below the threshold of oscillation only the breath's noise is heard.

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

    /** One sample of sound for the given blowing pressure (0 to 1: the mouth pressure relative
        to the one that closes the reed). The caller smooths the pressure. */
    float tick (float pressure) noexcept;

    /** Everything back to rest: the bore silent, the filters empty. */
    void clear() noexcept;

    /** The period in samples the bore is tuned for (for tests). */
    double targetPeriod() const noexcept { return targetLoop + fixedLoopDelay; }

private:
    class DelayLine final
    {
    public:
        explicit DelayLine (std::size_t capacityFrames);
        /** The sample written delay samples ago (delay >= 2), by cubic Lagrange interpolation. */
        float read (double delay) const noexcept;
        void write (float sample) noexcept;
        void clear() noexcept;

    private:
        std::vector<float> buffer;
        std::size_t mask = 0, writeIndex = 0;
    };

    void applyLoopLength (double loop) noexcept;

    const double sampleRate;
    DelayLine body, tip;
    double targetLoop = 100.0, loop = 100.0, glideCoefficient = 0.0;
    double bodyDelay = 80.0, tipDelay = 20.0;
    double fixedLoopDelay = 0.0;
    float bellState = 0.0f;
    float dcInput = 0.0f, dcOutput = 0.0f, dcCoefficient = 0.995f;
    std::uint32_t noiseState = 0x2545f491u;
};

} // namespace quill::synth
