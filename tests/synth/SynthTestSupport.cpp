#include "SynthTestSupport.h"

#include <algorithm>
#include <numeric>

namespace quill::synth::test
{

std::string testSoundFont()
{
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

std::optional<AudioFormat> PulledAudioOutput::start (AudioSource s, std::string& error)
{
    if (! failWith.empty())
    {
        error = failWith;
        return std::nullopt;
    }

    source = s;
    running = true;
    ++starts;
    return AudioFormat { sampleRate, 256, 512, label + " device" };
}

void PulledAudioOutput::stop()
{
    running = false;
    source = {};
    ++stops;
}

std::vector<float> PulledAudioOutput::pull (std::size_t frames, std::uint32_t blockFrames)
{
    std::vector<float> left (frames), right (frames);

    for (std::size_t done = 0; done < frames;)
    {
        const auto n = (std::uint32_t) std::min<std::size_t> (blockFrames, frames - done);

        if (running)
            source.render (source.context, left.data() + done, right.data() + done, n);

        done += n;
    }

    return left;
}

double rmsDb (const float* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += (double) samples[i] * samples[i];

    return 20.0 * std::log10 (std::sqrt (sum / (double) std::max<std::size_t> (count, 1)) + 1.0e-12);
}

double peakDb (const float* samples, std::size_t count)
{
    float peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max (peak, std::fabs (samples[i]));

    return 20.0 * std::log10 ((double) peak + 1.0e-12);
}

double fundamentalHz (const float* x, std::size_t count, double rate)
{
    // YIN: the cumulative mean normalised difference function, its first dip under the
    // threshold, refined by a parabola through its neighbours.
    const std::size_t maxLag = (std::size_t) (rate / 50.0);
    const std::size_t window = std::min<std::size_t> (count - maxLag - 2, 4096);

    if (count < maxLag * 2 + 2)
        return 0;

    std::vector<double> d (maxLag + 2, 0.0);

    for (std::size_t lag = 1; lag < d.size(); ++lag)
        for (std::size_t j = 0; j < window; ++j)
        {
            const double diff = (double) x[j] - x[j + lag];
            d[lag] += diff * diff;
        }

    std::vector<double> cmnd (d.size(), 1.0);
    double running = 0;

    for (std::size_t lag = 1; lag < d.size(); ++lag)
    {
        running += d[lag];
        cmnd[lag] = running > 0 ? d[lag] * (double) lag / running : 1.0;
    }

    const std::size_t minLag = (std::size_t) (rate / 2000.0);

    for (std::size_t lag = minLag; lag + 1 < cmnd.size(); ++lag)
    {
        if (cmnd[lag] < 0.15)
        {
            while (lag + 1 < cmnd.size() && cmnd[lag + 1] < cmnd[lag])
                ++lag;

            const double a = cmnd[lag - 1], b = cmnd[lag], c = cmnd[lag + 1];
            const double denominator = a - 2 * b + c;
            const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
            return rate / ((double) lag + shift);
        }
    }

    return 0;
}

double noteHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

double centsBetween (double measuredHz, double expectedHz)
{
    return measuredHz > 0 ? 1200.0 * std::log2 (measuredHz / expectedHz) : 1.0e9;
}

std::size_t onsetIndex (const std::vector<float>& samples, float threshold)
{
    const auto found = std::find_if (samples.begin(), samples.end(), [threshold] (float v) { return std::fabs (v) > threshold; });
    return (std::size_t) (found - samples.begin());
}

} // namespace quill::synth::test
