#include "shell/synth/JuceAudioOutput.h"

namespace quill
{

JuceAudioOutput::JuceAudioOutput() = default;

JuceAudioOutput::~JuceAudioOutput()
{
    stop();
}

juce::AudioIODeviceType* JuceAudioOutput::deviceType()
{
    // The first type JUCE offers on this platform: ALSA on Linux (JACK goes through the
    // program's own client instead).
    const auto& types = manager.getAvailableDeviceTypes();
    return types.isEmpty() ? nullptr : types.getFirst();
}

std::string JuceAudioOutput::name() const
{
   #if JUCE_LINUX
    return "ALSA";
   #else
    return "the system's audio device";
   #endif
}

bool JuceAudioOutput::isAvailable()
{
    if (started)
        return true;

    auto* type = deviceType();

    if (type == nullptr)
        return false;

    type->scanForDevices();
    return ! type->getDeviceNames (false).isEmpty();
}

std::optional<AudioFormat> JuceAudioOutput::start (AudioSource newSource, std::string& error)
{
    stop();

    auto* type = deviceType();

    if (type == nullptr)
    {
        error = "no audio device type";
        return std::nullopt;
    }

    type->scanForDevices();
    const auto outputs = type->getDeviceNames (false);

    if (outputs.isEmpty())
    {
        error = "no audio output device";
        return std::nullopt;
    }

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = outputs[type->getDefaultDeviceIndex (false)];
    setup.inputDeviceName = {};
    setup.sampleRate = preferredSampleRate;
    setup.bufferSize = preferredBufferFrames;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = true;

    const auto problem = manager.initialise (0, 2, nullptr, false, {}, &setup);
    auto* device = manager.getCurrentAudioDevice();

    if (problem.isNotEmpty() || device == nullptr)
    {
        error = problem.isNotEmpty() ? problem.toStdString() : "the audio device did not open";
        manager.closeAudioDevice();
        return std::nullopt;
    }

    spareChannel.assign ((size_t) juce::jmax (device->getCurrentBufferSizeSamples(), 8192), 0.0f);
    source = newSource;
    manager.addAudioCallback (this);
    started = true;

    AudioFormat format;
    format.sampleRate = device->getCurrentSampleRate();
    format.bufferFrames = device->getCurrentBufferSizeSamples();
    format.latencyFrames = device->getOutputLatencyInSamples() + format.bufferFrames;
    format.device = device->getName().toStdString();
    return format;
}

void JuceAudioOutput::stop()
{
    if (! started)
        return;

    // Once the callback is removed, JUCE calls it no more.
    manager.removeAudioCallback (this);
    manager.closeAudioDevice();
    source = {};
    started = false;
}

void JuceAudioOutput::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                        float* const* outputs, int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    if (numOutputs <= 0 || numSamples <= 0)
        return;

    float* left = outputs[0];
    float* right = numOutputs > 1 ? outputs[1] : spareChannel.data();

    // A device that hands over a larger block than the spare channel holds gets it in pieces.
    for (int done = 0; done < numSamples;)
    {
        const int n = numOutputs > 1 ? numSamples - done : juce::jmin (numSamples - done, (int) spareChannel.size());
        source.render (source.context, left + done, (numOutputs > 1 ? right + done : right), (std::uint32_t) n);
        done += n;
    }

    for (int channel = 2; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);
}

} // namespace quill
