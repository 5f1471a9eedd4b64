#include "core/breath/BreathFollower.h"

#include <algorithm>
#include <cmath>

namespace quill
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    double usableRate (double sampleRate)
    {
        return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    }

    double decibels (double meanSquare)
    {
        // The RMS in dBFS; digital silence is far below any floor.
        return meanSquare > 1.0e-20 ? 10.0 * std::log10 (meanSquare) : -200.0;
    }

    /** A sample no converter can give (not finite, or far beyond full scale) is broken: silence. */
    double usableSample (float sample)
    {
        const double value = (double) sample;
        return std::isfinite (value) && std::abs (value) <= BreathFollower::largestSample ? value : 0.0;
    }

    /** Below this a filter's state is flushed to 0: denormals would slow a quiet input down to
        a crawl. */
    double flushed (double value)
    {
        return std::abs (value) < 1.0e-30 ? 0.0 : value;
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
    halfLength = windowLength / 2;
    stretchWindows = std::max (1, (int) std::lround (floorStretchSeconds / windowSeconds));
    measureStretches = std::max (1, (int) std::lround (floorMeasureSeconds / floorStretchSeconds));
    designHighPass();
    attackCoefficient = 1.0 - std::exp (-(windowLength / rate) / attackSeconds);
    releaseCoefficient = 1.0 - std::exp (-(windowLength / rate) / releaseSeconds);

    measureRequested.store (false);
    for (auto& section : highPass)
        section.clear();
    primed = false;
    windowEnergy = 0.0;
    windowFill = 0;
    half = {};
    previousHalf = {};
    recent.fill (0.0);
    recentSpread.fill (0.0);
    floorDb = lowestFloorDb;
    spreadFloorDb = lowestFloorDb;
    startMeasuring();
}

void BreathFollower::designHighPass() noexcept
{
    // Butterworth: one section for each pole pair, with its Q. (At a rate too low for the
    // corner, it stays below a third of the rate.)
    const double corner = std::min (highPassHz, rate / 3.0);
    const double w0 = 2.0 * pi * corner / rate;
    const double cosW0 = std::cos (w0);
    const double sections = (double) highPass.size();

    for (size_t i = 0; i < highPass.size(); ++i)
    {
        const double q = 1.0 / (2.0 * std::cos ((2.0 * (double) i + 1.0) * pi / (4.0 * sections)));
        const double alpha = std::sin (w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        auto& section = highPass[i];
        section.b0 = (1.0 + cosW0) / 2.0 / a0;
        section.b1 = -(1.0 + cosW0) / a0;
        section.b2 = section.b0;
        section.a1 = -2.0 * cosW0 / a0;
        section.a2 = (1.0 - alpha) / a0;
    }
}

double BreathFollower::Section::run (double in) noexcept
{
    const double out = flushed (b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = out;
    return out;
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
    recentSpreadCount = 0;
    recentSpreadNext = 0;
}

void BreathFollower::restartMeasurement() noexcept
{
    stretchEnergy = 0.0;
    stretchSum = 0.0;
    stretchSpread = 0.0;
    stretchSpreads = 0;
    stretchSamples = 0;
    stretchWindowsDone = 0;
    stretchesDone = 0;
    quietestStretch = 0.0;
    quietestSpread = 0.0;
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
        const double in = usableSample (samples[i]);

        if (! primed)
        {
            // An input that sits off zero from its first sample makes no step to settle from:
            // the high-pass starts as if it had always heard it (and gives 0 for it).
            highPass[0].x1 = highPass[0].x2 = in;
            primed = true;
        }

        double out = in;
        for (auto& section : highPass)
            out = section.run (out);

        windowEnergy += out * out;
        half.add (in);

        if (measuring)
        {
            // The floor is each stretch's variance: what is left of an offset while the
            // high-pass settles is no noise.
            stretchSum += out;
            stretchEnergy += out * out;
            ++stretchSamples;
        }

        ++windowFill;
        if (windowFill == halfLength || windowFill == windowLength)
            endHalf();
        if (windowFill == windowLength)
            endWindow();
    }

    return currentLevel != before ? currentLevel : -1;
}

void BreathFollower::Spread::add (double x) noexcept
{
    // Taken from the first sample, so that an input far off zero loses no precision.
    if (count == 0)
        start = x;
    const double d = x - start;
    sum += d;
    squares += d * d;
    ++count;
}

double BreathFollower::Spread::variance (const Spread& first, const Spread& second) noexcept
{
    const double shift = second.start - first.start;
    const double n = (double) (first.count + second.count);
    const double sum = first.sum + second.sum + second.count * shift;
    const double squares = first.squares + second.squares + 2.0 * shift * second.sum + second.count * shift * shift;
    const double mean = sum / n;
    return std::max (0.0, squares / n - mean * mean);
}

void BreathFollower::endHalf() noexcept
{
    // The input's variance over a window's length ending here: windows overlapping by half, so
    // that the two edges of a pulse cannot between them fill every one of a stretch of them.
    if (previousHalf.count > 0)
    {
        const double spread = Spread::variance (previousHalf, half);

        if (measuring)
        {
            stretchSpread += spread;
            ++stretchSpreads;
        }
        else
        {
            recentSpread[(size_t) recentSpreadNext] = spread;
            recentSpreadNext = (recentSpreadNext + 1) % (int) recentSpread.size();
            recentSpreadCount = std::min (recentSpreadCount + 1, (int) recentSpread.size());
        }
    }

    previousHalf = half;
    half = {};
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
            const double spread = stretchSpreads > 0 ? stretchSpread / stretchSpreads : 0.0;
            quietestStretch = stretchesDone == 0 ? variance : std::min (quietestStretch, variance);
            quietestSpread = stretchesDone == 0 ? spread : std::min (quietestSpread, spread);
            stretchEnergy = 0.0;
            stretchSum = 0.0;
            stretchSpread = 0.0;
            stretchSpreads = 0;
            stretchSamples = 0;
            stretchWindowsDone = 0;

            if (++stretchesDone == measureStretches)
            {
                floorDb = std::clamp (decibels (quietestStretch), lowestFloorDb, highestFloorDb);
                spreadFloorDb = std::clamp (decibels (quietestSpread), lowestFloorDb, highestFloorDb);
                measuring = false;
            }
        }

        return;
    }

    recent[(size_t) recentNext] = meanSquare;
    recentNext = (recentNext + 1) % windowsHeard;
    recentCount = std::min (recentCount + 1, windowsHeard);

    // A sound counts only once it has filled every window heard: its weakest one says how loud.
    // And only while the input itself stood above its own floor all that time: the ringing a
    // click or an offset step leaves in the high-pass for some milliseconds is the filter's,
    // while the input is back to the room's hiss at once.
    double heard = 0.0;

    if (recentCount == windowsHeard && recentSpreadCount == (int) recentSpread.size())
    {
        const double spread = *std::min_element (recentSpread.begin(), recentSpread.end());
        if (decibels (spread) - spreadFloorDb > spreadMarginDb)
            heard = *std::min_element (recent.begin(), recent.end());
    }

    const double above = decibels (heard) - floorDb - marginAboveFloorDb;
    const double target = std::clamp (above / rangeDbFor (sensitivitySetting.load (std::memory_order_relaxed)), 0.0, 1.0);

    envelope += (target > envelope ? attackCoefficient : releaseCoefficient) * (target - envelope);

    currentLevel = std::clamp ((int) std::lround (envelope * 127.0), 0, 127);
}

} // namespace quill
