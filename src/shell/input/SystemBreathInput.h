#pragma once

// The breath microphone without JACK: the system's default capture device, reached with JUCE's
// audio device manager (ALSA on Linux, where PipeWire and PulseAudio appear through their ALSA
// layer).

#include "core/breath/BreathPipeline.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quill
{

/** Opens the default input device with one channel and feeds its first channel to the breath
    pipeline's microphone on the device's audio thread (which follows it and posts a changed
    level). The wake handler runs (on the audio thread) when the message thread has to be woken:
    it must only hand the news on. Every member function is for the message thread. */
class SystemBreathInput final : private juce::AudioIODeviceCallback
{
public:
    /** microphone: fed while running, must outlive this object. */
    SystemBreathInput (BreathPipeline::Microphone& microphone, std::function<void()> wake);
    ~SystemBreathInput() override;

    /** Opens the device and starts following. False, with the reason, when there is no capture
        device or it does not open. */
    bool start (std::string& error);
    void stop();
    bool isRunning() const noexcept { return started; }

    /** Audio callbacks so far: it stops growing when the device stops delivering sound. */
    std::uint64_t blocksHeard() const noexcept { return blocks.load(); }

    /** "<device name>, <rate> Hz" while running. */
    std::string description() const;

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    BreathPipeline::Microphone& microphone;
    std::function<void()> wake;
    juce::AudioDeviceManager manager;
    std::atomic<std::uint64_t> blocks { 0 };
    // Set by audioDeviceAboutToStart (which runs while no callback runs), cleared once the device
    // is closed: the callbacks feed the microphone only in between.
    std::atomic<bool> following { false };
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (SystemBreathInput)
};

} // namespace quill
