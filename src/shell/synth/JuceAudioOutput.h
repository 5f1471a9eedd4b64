#pragma once

// Sound through the system's audio device, reached with JUCE's audio device manager (ALSA on
// Linux, where PipeWire and PulseAudio appear through their ALSA layer).

#include "core/platform/AudioOutput.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace quill
{

/** Opens the default output device with two channels, asking for 48 kHz and 256-frame blocks
    (the device may settle on other values; start reports what it got). Closed when stopped. */
class JuceAudioOutput final : public AudioOutput, private juce::AudioIODeviceCallback
{
public:
    static constexpr double preferredSampleRate = 48000.0;
    static constexpr int preferredBufferFrames = 256;

    JuceAudioOutput();
    ~JuceAudioOutput() override;

    std::string name() const override;
    bool isAvailable() override;
    std::optional<AudioFormat> start (AudioSource source, std::string& error) override;
    void stop() override;

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    juce::AudioIODeviceType* deviceType();

    juce::AudioDeviceManager manager;
    AudioSource source;
    bool started = false;
    std::vector<float> spareChannel; ///< for a mono device: the right channel is rendered here

    JUCE_DECLARE_NON_COPYABLE (JuceAudioOutput)
};

} // namespace quill
