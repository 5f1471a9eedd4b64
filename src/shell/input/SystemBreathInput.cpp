#include "shell/input/SystemBreathInput.h"

namespace quill
{

SystemBreathInput::SystemBreathInput (BreathPipeline::Microphone& m, std::function<void()> w)
    : microphone (m), wake (std::move (w))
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
    following.store (false);
    microphone.stopListening();
    started = false;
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
    // No callback runs now: the microphone's follower (re)starts at the device's rate, with a
    // new floor.
    microphone.startListening (device != nullptr ? device->getCurrentSampleRate() : 48000.0);
    following.store (true);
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

    if (! following.load() || numInputs <= 0 || inputs[0] == nullptr)
        return;

    if (microphone.hear (inputs[0], numSamples) && wake)
        wake();
}

} // namespace quill
