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
    // The bell filter (a two-tap average) delays by half a sample at every frequency.
    fixedLoopDelay = 0.5;
    setNote (69.0, false);
}

void ReedModel::setNote (double midiNote, bool glide) noexcept
{
    const double hz = std::max (lowestHz, hzFor (midiNote));
    const double period = std::max (8.0, sampleRate / hz);
    targetLoop = period - fixedLoopDelay;
    targetTip = std::max (2.0, std::round (targetLoop * tipShare));

    if (! glide)
        applyLoopLength (targetLoop);
}

void ReedModel::applyLoopLength (double newLoop) noexcept
{
    setLoopDelays (newLoop, targetTip);
    matchRadiationGain();
}

void ReedModel::matchRadiationGain() noexcept
{
    // A first difference has the gain 2 sin (w / 2) at the frequency w.
    radiationGain = static_cast<float> (0.5 / std::sin (3.14159265358979 / (loop + fixedLoopDelay)));
}

void ReedModel::setLoopDelays (double newLoop, double newTip) noexcept
{
    loop = newLoop;
    tipDelay = newTip;
    tip.setDelay (tipDelay);
    body.setDelay (std::max (2.0, loop - tipDelay));
}

double ReedModel::glideStep (double current, double target, double coefficient) noexcept
{
    const double next = current + (target - current) * coefficient;
    return std::abs (next - target) < 1.0e-4 ? target : next;
}

bool ReedModel::processGlidingChunk (float* samples, const Chunk& noise) noexcept
{
    // The bore's length moves every frame, as in processFrames(): each frame's reads are worked
    // out one by one (into locals, which the delay lines' writes cannot alias), the rest as for
    // a steady chunk, provided that no frame reads what the chunk writes.
    Chunk fromBell, fromTip;
    double length = loop, tipLength = tipDelay;

    for (std::uint32_t j = 0; j < chunk; ++j)
    {
        length = glideStep (length, targetLoop, glideCoefficient);
        tipLength = glideStep (tipLength, targetTip, glideCoefficient);
        const auto tipTaps = tip.tapsFor (tipLength);
        const auto bodyTaps = body.tapsFor (std::max (2.0, length - tipLength));

        if (tipTaps.nearest < chunk || bodyTaps.nearest < chunk)
            return false;

        fromTip[j] = tip.readAhead (tipTaps, j);
        fromBell[j] = body.readAhead (bodyTaps, j);
    }

    setLoopDelays (length, tipLength);
    processChunkFrom (samples, noise, { load4 (fromBell.data()), load4 (fromBell.data() + 4) },
                      { load4 (fromTip.data()), load4 (fromTip.data() + 4) });
    matchRadiationGain();
    return true;
}

void ReedModel::processFrames (float* samples, std::uint32_t frames, const Chunk& noise) noexcept
{
    // The state lives in locals while the frames run: the delay lines' writes could otherwise
    // alias it, and every sample would reload and store it.
    float bell = bellState;
    const bool gliding = isGliding();

    for (std::uint32_t i = 0; i < frames; ++i)
    {
        // While the bore glides its length moves every sample; the radiation's level, which
        // hardly changes over a few frames, follows once they are done.
        if (isGliding())
            setLoopDelays (glideStep (loop, targetLoop, glideCoefficient), glideStep (tipDelay, targetTip, glideCoefficient));

        const float breath = samples[i] * (1.0f + noiseShare * noise[i]);

        const float fromBell = body.read();
        const float reflected = -bellReflection * 0.5f * (fromBell + bell);

        // What the bell radiates: the change of the wave reaching it (radiation favours the
        // high frequencies, and passes no DC), scaled back to the fundamental's level.
        float out = (fromBell - bell) * radiationGain;
        bell = fromBell;
        out = std::abs (out) < 1.0e-20f ? 0.0f : out;

        const float atReed = reflected - tip.read();
        const float across = breath - atReed;
        const float reed = min1 (1.0f, max1 (-1.0f, reedOffset + reedSlope * across));

        tip.write (reflected);
        body.write (breath - across * reed - reflected);

        samples[i] = out;
    }

    if (gliding)
        matchRadiationGain();
    bellState = bell;
}

void ReedModel::strike (float amplitude) noexcept
{
    clear();
    const double period = loop + fixedLoopDelay;
    const auto frames = static_cast<std::size_t> (std::ceil (loop)) + 4;

    for (std::size_t i = 0; i < frames; ++i)
    {
        const auto wave = static_cast<float> (amplitude * std::sin (2.0 * 3.14159265358979 * (double) i / period));
        body.write (wave);
        tip.write (wave);
    }
}

void ReedModel::clear() noexcept
{
    body.clear();
    tip.clear();
    bellState = 0.0f;
    applyLoopLength (targetLoop);
}

} // namespace quill::synth
