#include "SystemBreathInput.h"

namespace quill
{

SystemBreathInput::SystemBreathInput (std::function<void()> w)
    : wake (std::move (w))
{
}

SystemBreathInput::~SystemBreathInput()
{
    stop();
}

bool SystemBreathInput::start (std::string& error)
{
    stop();

    const auto& types = manager.getAvailableDeviceTypes();
    auto* type = types.isEmpty() ? nullptr : types.getFirst();

    if (type == nullptr)
    {
        error = "no audio device type";
        return false;
    }

    type->scanForDevices();
    const auto inputs = type->getDeviceNames (true);

    if (inputs.isEmpty())
    {
        error = "no audio input device";
        return false;
    }

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
    setup.outputDeviceName = {};
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = false;

    const auto problem = manager.initialise (1, 0, nullptr, false, {}, &setup);
    auto* device = manager.getCurrentAudioDevice();

    if (problem.isNotEmpty() || device == nullptr || device->getActiveInputChannels().isZero())
    {
        error = problem.isNotEmpty() ? problem.toStdString() : "the audio input device did not open";
        manager.closeAudioDevice();
        return false;
    }

    mailbox.take();
    manager.addAudioCallback (this); // calls audioDeviceAboutToStart first
    started = true;
    return true;
}

void SystemBreathInput::stop()
{
    if (! started)
        return;

    // Once the callback is removed, JUCE calls it no more.
    manager.removeAudioCallback (this);
    manager.closeAudioDevice();
    follower.reset();
    mailbox.take();
    started = false;
}

void SystemBreathInput::setSensitivity (int sensitivity)
{
    sensitivitySetting = juce::jlimit (BreathFollower::minSensitivity, BreathFollower::maxSensitivity, sensitivity);

    if (follower != nullptr)
        follower->setSensitivity (sensitivitySetting);
}

void SystemBreathInput::measureNoiseFloor()
{
    if (follower != nullptr)
        follower->measureNoiseFloor();
}

std::string SystemBreathInput::description() const
{
    auto* device = manager.getCurrentAudioDevice();

    if (! started || device == nullptr)
        return {};

    return device->getName().toStdString() + ", " + std::to_string ((int) device->getCurrentSampleRate()) + " Hz";
}

void SystemBreathInput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // No callback runs now: the follower (re)starts at the device's rate, with a new floor.
    follower = std::make_unique<BreathFollower> (device != nullptr ? device->getCurrentSampleRate() : 48000.0);
    follower->setSensitivity (sensitivitySetting);
}

void SystemBreathInput::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                          float* const* outputs, int numOutputs, int numSamples,
                                                          const juce::AudioIODeviceCallbackContext&)
{
    // The device's audio thread: no locks, no allocation.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);

    blocks.fetch_add (1);

    if (follower == nullptr || numInputs <= 0 || inputs[0] == nullptr)
        return;

    const int level = follower->process (inputs[0], numSamples);

    if (level >= 0 && mailbox.post (level) && wake)
        wake();
}

} // namespace quill
