#include "jack/JackDeviceCatalogue.h"

#include <stdexcept>

namespace quill::jack
{

namespace
{
    std::vector<MidiDeviceInfo> describe (const std::vector<std::string>& portNames)
    {
        std::vector<MidiDeviceInfo> devices;
        devices.reserve (portNames.size());

        for (const auto& port : portNames)
            devices.push_back ({ JackDeviceCatalogue::namePrefix + port, JackDeviceCatalogue::identifierPrefix + port });

        return devices;
    }

    /** The JACK port an identifier of ours names, or empty for anyone else's identifier. */
    std::string portNameFrom (const std::string& identifier)
    {
        const std::string prefix = JackDeviceCatalogue::identifierPrefix;

        // An identifier that is the prefix alone is refused too, as it names no port. With a
        // prefix of 5 characters, one of 6 yields its last character and one of 5 yields an empty
        // string.
        if (identifier.size() <= prefix.size() || identifier.compare (0, prefix.size(), prefix) != 0)
            return {};

        return identifier.substr (prefix.size());
    }

    class JackOutputPort final : public MidiOutputPort
    {
    public:
        JackOutputPort (std::shared_ptr<JackMidiClient> c, std::string port)
            : client (std::move (c)), portName (std::move (port)), generation (client->generation())
        {
        }

        ~JackOutputPort() override
        {
            // What was sent last (the note-offs of a cleanup, typically) must reach the other
            // client before the connection goes.
            if (isCurrent())
            {
                client->flush();
                client->disconnectOutputFrom (portName);
            }
        }

        void sendMessageNow (const MidiMessage& message) override
        {
            // A message for an outdated connection is dropped silently, while a full queue throws
            // below. The size test also keeps a negative size from turning into a huge std::size_t
            // in the cast.
            if (! isCurrent() || message.size <= 0)
                return;

            if (! client->send (message.bytes.data(), static_cast<std::size_t> (message.size)))
                throw std::runtime_error ("JACK MIDI queue is full, message to " + portName + " dropped");
        }

        std::string getName() const override { return JackDeviceCatalogue::namePrefix + portName; }
        std::string getIdentifier() const override { return JackDeviceCatalogue::identifierPrefix + portName; }
        bool stillThere() const override { return isCurrent() && client->isOutputConnectedTo (portName); }

    private:
        /** False once the server has gone, or the client was reopened under a new server. */
        bool isCurrent() const { return client->isRunning() && client->generation() == generation; }

        // Must stay declared before generation: members are initialised in this order, and
        // generation is read through this one after the parameter has been moved from.
        std::shared_ptr<JackMidiClient> client;
        std::string portName;
        std::uint64_t generation;
    };

    class JackInputPort final : public MidiInputPort
    {
    public:
        JackInputPort (std::shared_ptr<JackMidiClient> c, std::string port)
            : client (std::move (c)), portName (std::move (port)), generation (client->generation())
        {
        }

        ~JackInputPort() override
        {
            // Runs whatever the generation, so a started input is reported as stopped even when
            // the server has gone.
            stop();

            if (client->isRunning() && client->generation() == generation)
                client->disconnectInputFrom (portName);
        }

        void start() override
        {
            // Pairs the calls to the client: start, start, stop reports one start and one stop.
            if (! started)
            {
                started = true;
                client->inputStarted();
            }
        }

        void stop() override
        {
            if (started)
            {
                started = false;
                client->inputStopped();
            }
        }

        std::string getName() const override { return JackDeviceCatalogue::namePrefix + portName; }
        std::string getIdentifier() const override { return JackDeviceCatalogue::identifierPrefix + portName; }

        /** Only the server or the other client's port going makes the device gone (the port's
            listing says the latter). A connection removed from outside (a patchbay) is the
            player's choice: the device stays open and unconnected, and is never connected again
            behind the player's back, as a gone device would be when it comes back. */
        bool stillThere() const override
        {
            return client->isRunning() && client->generation() == generation;
        }

    private:
        std::shared_ptr<JackMidiClient> client;
        std::string portName;
        std::uint64_t generation;
        bool started = false;
    };
}

JackDeviceCatalogue::JackDeviceCatalogue (std::shared_ptr<JackMidiClient> c)
    : client (std::move (c))
{
}

std::vector<MidiDeviceInfo> JackDeviceCatalogue::listOutputs()
{
    // JACK flags a port from its owner's side, so what this program can send to is another
    // client's input.
    return describe (client->otherClientsMidiPorts (portIsInput));
}

std::vector<MidiDeviceInfo> JackDeviceCatalogue::listInputs()
{
    return describe (client->otherClientsMidiPorts (portIsOutput));
}

std::unique_ptr<MidiOutputPort> JackDeviceCatalogue::openOutput (const std::string& identifier)
{
    const auto port = portNameFrom (identifier);

    // A foreign identifier and a failed connection look the same to the caller: null.
    if (port.empty() || ! client->connectOutputTo (port))
        return nullptr;

    return std::make_unique<JackOutputPort> (client, port);
}

std::unique_ptr<MidiInputPort> JackDeviceCatalogue::openInput (const std::string& identifier)
{
    const auto port = portNameFrom (identifier);

    if (port.empty() || ! client->connectInputFrom (port))
        return nullptr;

    return std::make_unique<JackInputPort> (client, port);
}

//==============================================================================
JackOwnOutputPort::JackOwnOutputPort (std::shared_ptr<JackMidiClient> c)
    : client (std::move (c))
{
}

void JackOwnOutputPort::sendMessageNow (const MidiMessage& message)
{
    // No generation is compared here, so this object keeps sending after the client is reopened.
    if (! client->isRunning() || message.size <= 0)
        return;

    if (! client->send (message.bytes.data(), static_cast<std::size_t> (message.size)))
        throw std::runtime_error ("JACK MIDI queue is full, message to the own port dropped");
}

std::string JackOwnOutputPort::getName() const
{
    return client->outputPortFullName();
}

} // namespace quill::jack
