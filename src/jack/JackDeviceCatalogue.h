#pragma once

#include "jack/JackMidiClient.h"

#include "core/platform/DeviceCatalogue.h"

#include <memory>

namespace quill::jack
{

/** JACK MIDI ports of other clients as MIDI devices. An output device is another client's MIDI
    input port: opening it connects our output port to it, and messages sent to it are queued
    for the next process cycle. An input device is another client's MIDI output port: opening it
    connects it to our input port, and its events reach the client's input handler while the
    opened device is started. An opened input whose connection someone else removes stays open
    (and unconnected): only its port or the server going makes it gone.

    Devices are named "JACK: <full port name>" with the identifier "jack:<full port name>".
    Without a library or a server the lists are empty and every open returns nullptr.
    The opened devices share the client, which lives as long as any of them. */
class JackDeviceCatalogue final : public DeviceCatalogue
{
public:
    static constexpr const char* namePrefix = "JACK: ";
    static constexpr const char* identifierPrefix = "jack:";

    explicit JackDeviceCatalogue (std::shared_ptr<JackMidiClient> client);

    std::vector<MidiDeviceInfo> listOutputs() override;
    std::vector<MidiDeviceInfo> listInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const std::string& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const std::string& identifier) override;

    JackMidiClient& getClient() const noexcept { return *client; }

private:
    std::shared_ptr<JackMidiClient> client;
};

/** The client's own MIDI output port ("quillhorn1:midi_out") as a port of its own: whatever is
    sent to it goes out there for any program connected to it, while the client runs (dropped
    otherwise; it never opens the client). Its identifier is the catalogue's prefix alone, which
    begins every JACK destination's identifier: an output to a JACK destination already sends
    through this port. */
class JackOwnOutputPort final : public MidiOutputPort
{
public:
    explicit JackOwnOutputPort (std::shared_ptr<JackMidiClient> client);

    void sendMessageNow (const MidiMessage& message) override;
    std::string getName() const override;
    std::string getIdentifier() const override { return JackDeviceCatalogue::identifierPrefix; }

private:
    std::shared_ptr<JackMidiClient> client;
};

} // namespace quill::jack
