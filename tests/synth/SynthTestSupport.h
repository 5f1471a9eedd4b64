#pragma once

// Offline measurement of the built-in synthesizer's sound: an audio output that the test pulls
// by hand, and the few measurements the tests need (level, fundamental, onset).

#include "core/platform/AudioOutput.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quill::synth::test
{

constexpr double sampleRate = 48000.0;

/** The TimGM6mb sound font that Debian's timgm6mb-soundfont installs. */
std::string testSoundFont();

/** An audio output the test drives: started, it renders whenever the test pulls. */
class PulledAudioOutput final : public AudioOutput
{
public:
    explicit PulledAudioOutput (std::string outputName = "Test", bool available = true)
        : label (std::move (outputName)), availableNow (available) {}

    std::string name() const override { return label; }
    bool isAvailable() override { return availableNow; }
    std::optional<AudioFormat> start (AudioSource s, std::string& error) override;
    void stop() override;

    /** Renders frames in blocks of blockFrames and appends the left channel to captured. */
    std::vector<float> pull (std::size_t frames, std::uint32_t blockFrames = 256);

    std::string label;
    bool availableNow;
    std::string failWith;      ///< non-empty: start fails with this reason
    bool running = false;
    int starts = 0, stops = 0;
    AudioSource source;
};

double rmsDb (const float* samples, std::size_t count);
double peakDb (const float* samples, std::size_t count);

/** The fundamental in Hz of a steady stretch of sound (YIN), or 0 when there is none. */
double fundamentalHz (const float* samples, std::size_t count, double rate = sampleRate);

double noteHz (int note);
double centsBetween (double measuredHz, double expectedHz);

/** Index of the first sample whose magnitude exceeds the threshold, or count. */
std::size_t onsetIndex (const std::vector<float>& samples, float threshold = 1.0e-3f);

} // namespace quill::synth::test
