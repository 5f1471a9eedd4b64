#pragma once

// The instrument's MIDI seams over JUCE's device classes, which reach the operating system's MIDI
// service (ALSA sequencer on Linux, CoreMIDI on macOS).

#include "core/platform/DeviceCatalogue.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <string>
#include <vector>

namespace quill
{

/** An open output device. Every message goes out at once, without a time stamp. */
class JuceMidiOutputPort final : public MidiOutputPort
{
public:
    explicit JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> device);

    void sendMessageNow (const MidiMessage& message) override;
    std::string getName() const override;
    std::string getIdentifier() const override;

private:
    std::unique_ptr<juce::MidiOutput> output;
};

/** An open input device. Closing it (destruction) stops its callbacks first. */
class JuceMidiInputPort final : public MidiInputPort
{
public:
    explicit JuceMidiInputPort (std::unique_ptr<juce::MidiInput> device);
    ~JuceMidiInputPort() override;

    void start() override;
    void stop() override;
    std::string getName() const override;
    std::string getIdentifier() const override;

private:
    std::unique_ptr<juce::MidiInput> input;
};

/** The devices the system offers right now. Inputs are opened with the given callback, which
    JUCE calls on its MIDI thread. */
class JuceDeviceCatalogue final : public DeviceCatalogue
{
public:
    explicit JuceDeviceCatalogue (juce::MidiInputCallback& inputCallback);

    std::vector<MidiDeviceInfo> listOutputs() override;
    std::vector<MidiDeviceInfo> listInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const std::string& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const std::string& identifier) override;

    /** A port of the program's own that is never offered as a device (it would feed the
        program's output back into its pedal input). */
    void hideDevice (const std::string& identifier) { hiddenIdentifier = identifier; }

private:
    std::vector<MidiDeviceInfo> withoutHidden (std::vector<MidiDeviceInfo> devices) const;

    juce::MidiInputCallback& callback;
    std::string hiddenIdentifier;
};

/** The JUCE message for the instrument's wire bytes. */
juce::MidiMessage toJuceMessage (const MidiMessage& message);

} // namespace quill
