#include "shell/midi/JuceMidiDevices.h"

#include <algorithm>

namespace quill
{

namespace
{
    std::vector<MidiDeviceInfo> toDeviceInfos (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        std::vector<MidiDeviceInfo> result;
        result.reserve ((size_t) devices.size());

        for (const auto& device : devices)
            result.push_back ({ device.name.toStdString(), device.identifier.toStdString() });

        return result;
    }
}

juce::MidiMessage toJuceMessage (const MidiMessage& message)
{
    switch (message.size)
    {
        case 1:  return juce::MidiMessage (message.bytes[0]);
        case 2:  return juce::MidiMessage (message.bytes[0], message.bytes[1]);
        default: return juce::MidiMessage (message.bytes[0], message.bytes[1], message.bytes[2]);
    }
}

//==============================================================================
JuceMidiOutputPort::JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> device)
    : output (std::move (device))
{
    jassert (output != nullptr);
}

void JuceMidiOutputPort::sendMessageNow (const MidiMessage& message)
{
    output->sendMessageNow (toJuceMessage (message));
}

std::string JuceMidiOutputPort::getName() const       { return output->getName().toStdString(); }
std::string JuceMidiOutputPort::getIdentifier() const { return output->getIdentifier().toStdString(); }

//==============================================================================
JuceMidiInputPort::JuceMidiInputPort (std::unique_ptr<juce::MidiInput> device)
    : input (std::move (device))
{
    jassert (input != nullptr);
}

JuceMidiInputPort::~JuceMidiInputPort()
{
    input->stop();
}

void JuceMidiInputPort::start() { input->start(); }
void JuceMidiInputPort::stop()  { input->stop(); }

std::string JuceMidiInputPort::getName() const       { return input->getName().toStdString(); }
std::string JuceMidiInputPort::getIdentifier() const { return input->getIdentifier().toStdString(); }

//==============================================================================
JuceDeviceCatalogue::JuceDeviceCatalogue (juce::MidiInputCallback& inputCallback)
    : callback (inputCallback)
{
}

std::vector<MidiDeviceInfo> JuceDeviceCatalogue::withoutHidden (std::vector<MidiDeviceInfo> devices) const
{
    if (! hiddenIdentifier.empty())
        devices.erase (std::remove_if (devices.begin(), devices.end(),
                                       [this] (const MidiDeviceInfo& d) { return d.identifier == hiddenIdentifier; }),
                       devices.end());

    return devices;
}

std::vector<MidiDeviceInfo> JuceDeviceCatalogue::listOutputs()
{
    return withoutHidden (toDeviceInfos (juce::MidiOutput::getAvailableDevices()));
}

std::vector<MidiDeviceInfo> JuceDeviceCatalogue::listInputs()
{
    return withoutHidden (toDeviceInfos (juce::MidiInput::getAvailableDevices()));
}

std::unique_ptr<MidiOutputPort> JuceDeviceCatalogue::openOutput (const std::string& identifier)
{
    if (auto device = juce::MidiOutput::openDevice (juce::String (identifier)))
        return std::make_unique<JuceMidiOutputPort> (std::move (device));

    return nullptr;
}

std::unique_ptr<MidiInputPort> JuceDeviceCatalogue::openInput (const std::string& identifier)
{
    if (auto device = juce::MidiInput::openDevice (juce::String (identifier), &callback))
        return std::make_unique<JuceMidiInputPort> (std::move (device));

    return nullptr;
}

} // namespace quill
