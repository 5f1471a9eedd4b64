#include "synth/ReedModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quill::synth
{

namespace
{
    /** Where the reed sits along the cone: the share of the loop in the missing tip. */
    constexpr double tipShare = 0.45;

    /** The bell returns this much of the wave (the rest radiates). */
    constexpr float bellReflection = 0.95f;

    /** The reed: its reflection falls from reedOffset by reedSlope per unit of pressure across
        it, and stays within -1 to 1 (a closed reed reflects everything). */
    constexpr float reedOffset = 0.7f, reedSlope = 0.3f;

    /** Turbulence in the mouthpiece: a share of the pressure, more of it in a soft breath. */
    constexpr float noiseAtSoftest = 0.03f, noiseAtLoudest = 0.02f;

    constexpr double glideMs = 4.0;

    std::size_t powerOfTwoAtLeast (std::size_t n)
    {
        std::size_t size = 1;
        while (size < n)
            size <<= 1;
        return size;
    }

    double hzFor (double midiNote) noexcept
    {
        return 440.0 * std::exp2 ((midiNote - 69.0) / 12.0);
    }
}

//==============================================================================
ReedModel::DelayLine::DelayLine (std::size_t capacityFrames)
    : buffer (powerOfTwoAtLeast (capacityFrames + 4), 0.0f)
{
    mask = buffer.size() - 1;
}

float ReedModel::DelayLine::read (double delay) const noexcept
{
    delay = std::clamp (delay, 2.0, (double) (buffer.size() - 4));
    const auto whole = static_cast<std::size_t> (delay);
    const auto t = static_cast<float> (delay - (double) whole) + 1.0f; // place among the four taps

    // The four samples written (whole - 1) to (whole + 2) samples ago.
    const auto newest = writeIndex - whole + 1;
    const float x0 = buffer[newest & mask];
    const float x1 = buffer[(newest - 1) & mask];
    const float x2 = buffer[(newest - 2) & mask];
    const float x3 = buffer[(newest - 3) & mask];

    const float h0 = -(t - 1.0f) * (t - 2.0f) * (t - 3.0f) / 6.0f;
    const float h1 = t * (t - 2.0f) * (t - 3.0f) / 2.0f;
    const float h2 = -t * (t - 1.0f) * (t - 3.0f) / 2.0f;
    const float h3 = t * (t - 1.0f) * (t - 2.0f) / 6.0f;
    return h0 * x0 + h1 * x1 + h2 * x2 + h3 * x3;
}

void ReedModel::DelayLine::write (float sample) noexcept
{
    buffer[writeIndex & mask] = sample;
    ++writeIndex;
}

void ReedModel::DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

//==============================================================================
ReedModel::ReedModel (double rate)
    : sampleRate (rate),
      body (static_cast<std::size_t> (std::ceil (rate / lowestHz))),
      tip (static_cast<std::size_t> (std::ceil (rate / lowestHz * tipShare)) + 8)
{
    glideCoefficient = 1.0 - std::exp (-1.0 / (glideMs * 0.001 * rate));
    // A 20 Hz high-pass takes away the mouth's steady pressure, which the bore passes as DC.
    dcCoefficient = static_cast<float> (std::exp (-2.0 * 3.14159265358979 * 20.0 / rate));
    // The bell filter (a two-tap average) delays by half a sample at every frequency.
    fixedLoopDelay = 0.5;
    setNote (69.0, false);
}

void ReedModel::setNote (double midiNote, bool glide) noexcept
{
    const double hz = std::max (lowestHz, hzFor (midiNote));
    const double period = std::max (8.0, sampleRate / hz);
    targetLoop = period - fixedLoopDelay;

    if (! glide)
        applyLoopLength (targetLoop);
}

void ReedModel::applyLoopLength (double newLoop) noexcept
{
    loop = newLoop;
    tipDelay = std::max (2.0, loop * tipShare);
    bodyDelay = std::max (2.0, loop - tipDelay);
}

float ReedModel::tick (float pressure) noexcept
{
    if (loop != targetLoop)
    {
        const double next = loop + (targetLoop - loop) * glideCoefficient;
        applyLoopLength (std::abs (next - targetLoop) < 1.0e-4 ? targetLoop : next);
    }

    // White noise from a 32-bit xorshift: the same sound on every run, no shared state.
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    const float noise = static_cast<float> (static_cast<std::int32_t> (noiseState)) * (1.0f / 2147483648.0f);
    const float noiseShare = noiseAtSoftest + (noiseAtLoudest - noiseAtSoftest) * std::clamp (pressure, 0.0f, 1.0f);
    const float breath = pressure * (1.0f + noiseShare * noise);

    const float fromBell = body.read (bodyDelay);
    const float reflected = -bellReflection * 0.5f * (fromBell + bellState);
    bellState = fromBell;

    const float atReed = reflected - tip.read (tipDelay);
    const float across = breath - atReed;
    const float reed = std::clamp (reedOffset + reedSlope * across, -1.0f, 1.0f);

    tip.write (reflected);
    body.write (breath - across * reed - reflected);

    // DC blocker; tiny values are flushed so that a dying tone never leaves denormals behind.
    float out = atReed - dcInput + dcCoefficient * dcOutput;
    dcInput = atReed;
    if (std::abs (out) < 1.0e-20f)
        out = 0.0f;
    dcOutput = out;
    return out;
}

void ReedModel::clear() noexcept
{
    body.clear();
    tip.clear();
    bellState = dcInput = dcOutput = 0.0f;
    applyLoopLength (targetLoop);
}

} // namespace quill::synth
