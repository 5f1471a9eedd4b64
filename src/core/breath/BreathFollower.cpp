#include "core/breath/BreathFollower.h"

#include <algorithm>
#include <cmath>

namespace quill
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double highPassHz = 10.0;

    double usableRate (double sampleRate)
    {
        return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    }

    double decibels (double meanSquare)
    {
        // The RMS in dBFS; digital silence is far below any floor.
        return meanSquare > 1.0e-20 ? 10.0 * std::log10 (meanSquare) : -200.0;
    }
}

BreathFollower::BreathFollower (double sampleRate)
{
    restart (sampleRate);
}

void BreathFollower::restart (double sampleRate) noexcept
{
    rate = usableRate (sampleRate);
    windowLength = std::max (1, (int) std::lround (rate * windowSeconds));
    stretchWindows = std::max (1, (int) std::lround (floorStretchSeconds / windowSeconds));
    measureStretches = std::max (1, (int) std::lround (floorMeasureSeconds / floorStretchSeconds));
    highPassPole = std::exp (-2.0 * pi * highPassHz / rate);
    attackCoefficient = 1.0 - std::exp (-(windowLength / rate) / attackSeconds);
    releaseCoefficient = 1.0 - std::exp (-(windowLength / rate) / releaseSeconds);

    measureRequested.store (false);
    previousInput = 0.0;
    previousOutput = 0.0;
    primed = false;
    windowEnergy = 0.0;
    windowFill = 0;
    recent.fill (0.0);
    floorDb = lowestFloorDb;
    startMeasuring();
}

double BreathFollower::rangeDbFor (int sensitivity) noexcept
{
    const int s = std::clamp (sensitivity, minSensitivity, maxSensitivity);
    return 60.0 - 0.5 * s;
}

void BreathFollower::setSensitivity (int sensitivity) noexcept
{
    sensitivitySetting.store (std::clamp (sensitivity, minSensitivity, maxSensitivity));
}

void BreathFollower::startMeasuring() noexcept
{
    measuring = true;
    restartMeasurement();
    envelope = 0.0;
    currentLevel = 0;
    recentCount = 0;
    recentNext = 0;
}

void BreathFollower::restartMeasurement() noexcept
{
    stretchEnergy = 0.0;
    stretchSum = 0.0;
    stretchSamples = 0;
    stretchWindowsDone = 0;
    stretchesDone = 0;
    quietestStretch = 0.0;
}

int BreathFollower::process (const float* samples, int count) noexcept
{
    const int before = currentLevel;

    if (measureRequested.exchange (false))
        startMeasuring();

    if (samples == nullptr || count <= 0)
        return currentLevel != before ? currentLevel : -1;

    for (int i = 0; i < count; ++i)
    {
        const double in = std::isfinite (samples[i]) ? (double) samples[i] : 0.0;

        if (! primed)
        {
            // An input that sits off zero from its first sample makes no step to settle from.
            previousInput = in;
            primed = true;
        }

        const double out = in - previousInput + highPassPole * previousOutput;
        previousInput = in;
        // Denormals would slow a quiet input down to a crawl.
        previousOutput = std::abs (out) < 1.0e-30 ? 0.0 : out;
        windowEnergy += out * out;

        if (measuring)
        {
            // The floor is each stretch's variance: what is left of an offset while the
            // high-pass settles is no noise.
            stretchSum += out;
            stretchEnergy += out * out;
            ++stretchSamples;
        }

        if (++windowFill == windowLength)
            endWindow();
    }

    return currentLevel != before ? currentLevel : -1;
}

void BreathFollower::endWindow() noexcept
{
    const double meanSquare = windowEnergy / windowLength;
    windowEnergy = 0.0;
    windowFill = 0;

    if (measuring)
    {
        // Digital silence says nothing about the room: the measurement waits for sound and then
        // takes 400 ms of it without a break.
        if (meanSquare < silentMeanSquare)
        {
            restartMeasurement();
            return;
        }

        if (++stretchWindowsDone == stretchWindows)
        {
            const double mean = stretchSum / stretchSamples;
            const double variance = std::max (0.0, stretchEnergy / stretchSamples - mean * mean);
            quietestStretch = stretchesDone == 0 ? variance : std::min (quietestStretch, variance);
            stretchEnergy = 0.0;
            stretchSum = 0.0;
            stretchSamples = 0;
            stretchWindowsDone = 0;

            if (++stretchesDone == measureStretches)
            {
                floorDb = std::clamp (decibels (quietestStretch), lowestFloorDb, highestFloorDb);
                measuring = false;
            }
        }

        return;
    }

    recent[(size_t) recentNext] = meanSquare;
    recentNext = (recentNext + 1) % windowsHeard;
    recentCount = std::min (recentCount + 1, windowsHeard);

    // A sound counts only once it has filled every window heard: its weakest one says how loud.
    double heard = 0.0;

    if (recentCount == windowsHeard)
        heard = *std::min_element (recent.begin(), recent.end());

    const double above = decibels (heard) - floorDb - marginAboveFloorDb;
    const double target = std::clamp (above / rangeDbFor (sensitivitySetting.load (std::memory_order_relaxed)), 0.0, 1.0);

    envelope += (target > envelope ? attackCoefficient : releaseCoefficient) * (target - envelope);

    currentLevel = std::clamp ((int) std::lround (envelope * 127.0), 0, 127);
}

} // namespace quill
