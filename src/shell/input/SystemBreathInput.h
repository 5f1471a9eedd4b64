#pragma once

// The breath microphone without JACK: the system's default capture device, reached with JUCE's
// audio device manager (ALSA on Linux, where PipeWire and PulseAudio appear through their ALSA
// layer).

#include "breath/BreathFollower.h"
#include "breath/BreathLevelMailbox.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quill
{

/** Opens the default input device with one channel and follows its first channel with a
    BreathFollower on the device's audio thread. A changed level is posted to a mailbox, and the
    wake handler runs (on the audio thread) when the mailbox was empty: it must only hand the
    news on. Every member function is for the message thread. */
class SystemBreathInput final : private juce::AudioIODeviceCallback
{
public:
    explicit SystemBreathInput (std::function<void()> wake);
    ~SystemBreathInput() override;

    /** Opens the device and starts following. False, with the reason, when there is no capture
        device or it does not open. */
    bool start (std::string& error);
    void stop();
    bool isRunning() const noexcept { return started; }

    /** The newest level posted since the last call, or -1 when nothing changed. */
    int takeLevel() noexcept { return mailbox.take(); }

    /** Audio callbacks so far: it stops growing when the device stops delivering sound. */
    std::uint64_t blocksHeard() const noexcept { return blocks.load(); }

    void setSensitivity (int sensitivity);
    void measureNoiseFloor();

    /** "<device name>, <rate> Hz" while running. */
    std::string description() const;

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    std::function<void()> wake;
    juce::AudioDeviceManager manager;
    BreathLevelMailbox mailbox;
    // Made before the callbacks begin (audioDeviceAboutToStart runs while none runs) and kept
    // until the device is closed.
    std::unique_ptr<BreathFollower> follower;
    std::atomic<std::uint64_t> blocks { 0 };
    int sensitivitySetting = BreathFollower::defaultSensitivity;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (SystemBreathInput)
};

} // namespace quill
