#include "jack/JackMidiClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace quill::jack
{

namespace
{
    /** The names of a list JACK returned (nullptr: none), copied; the list is freed. */
    std::vector<std::string> takeNames (const JackLibrary& lib, const char** names)
    {
        std::vector<std::string> result;

        if (names == nullptr)
            return result;

        for (const char** name = names; *name != nullptr; ++name)
            result.emplace_back (*name);

        lib.free (names);
        return result;
    }
}

JackMidiClient::JackMidiClient (std::shared_ptr<const JackLibrary> library, std::string nameOfClient)
    : lib (std::move (library)), name (std::move (nameOfClient))
{
}

JackMidiClient::~JackMidiClient()
{
    close();
}

bool JackMidiClient::setInputHandler (InputHandler handler)
{
    // The process callback reads the handler without a lock, so it may only change while no
    // client exists.
    if (client != nullptr)
        return false;

    inputHandler = std::move (handler);
    return true;
}

bool JackMidiClient::setGraphChangeHandler (GraphChangeHandler handler)
{
    if (client != nullptr)
        return false;

    graphChangeHandler = std::move (handler);
    return true;
}

bool JackMidiClient::setServerGoneHandler (ServerGoneHandler handler)
{
    if (client != nullptr)
        return false;

    serverGoneHandler = std::move (handler);
    return true;
}

bool JackMidiClient::setConnectionChangeHandler (ConnectionChangeHandler handler)
{
    if (client != nullptr)
        return false;

    connectionChangeHandler = std::move (handler);
    return true;
}

bool JackMidiClient::reconnect()
{
    if (isRunning())
        return true;

    // The client the server shut down is closed here, on the message thread, with its ports.
    close();
    return ensureOpen();
}

bool JackMidiClient::isOutputConnectedTo (const std::string& destination) const
{
    return isRunning() && outputPort != nullptr && lib->port_connected_to (outputPort, destination.c_str()) != 0;
}

bool JackMidiClient::isInputConnectedFrom (const std::string& source) const
{
    return isRunning() && inputPort != nullptr && lib->port_connected_to (inputPort, source.c_str()) != 0;
}

bool JackMidiClient::isRunning() const noexcept
{
    return client != nullptr && ! dead.load (std::memory_order_acquire);
}

bool JackMidiClient::ensureOpen()
{
    if (lib == nullptr || ! lib->isAvailable())
        return false;

    if (isRunning())
        return true;

    // A client the server shut down stays as it is until reconnect(): tried at every use, a new
    // client could find a server that is still going down and wait on it.
    if (client != nullptr)
        return false;

    int status = 0;
    Client* opened = lib->client_open (name.c_str(), optionNoStartServer, &status);

    if (opened == nullptr)
        return false;

    Port* out = lib->port_register (opened, outputPortName, midiPortType, portIsOutput, 0);
    Port* in = lib->port_register (opened, inputPortName, midiPortType, portIsInput, 0);

    if (out == nullptr || in == nullptr)
    {
        lib->client_close (opened);
        return false;
    }

    // Nothing queued for an earlier client goes to the new one.
    outgoing.discardAll();
    connectionCounts.clear();
    dead.store (false, std::memory_order_release);

    client = opened;
    outputPort = out;
    inputPort = in;
    audioPortsOpen.store (false);
    audioPorts[0] = audioPorts[1] = nullptr;
    playbackConnections.clear();

    lib->set_process_callback (client, &JackMidiClient::processCallback, this);
    lib->on_info_shutdown (client, &JackMidiClient::shutdownCallback, this);
    lib->set_port_registration_callback (client, &JackMidiClient::portRegistrationCallback, this);
    lib->set_client_registration_callback (client, &JackMidiClient::clientRegistrationCallback, this);
    lib->set_port_connect_callback (client, &JackMidiClient::portConnectCallback, this);

    if (lib->activate (client) != 0)
    {
        lib->client_close (client);
        client = nullptr;
        outputPort = inputPort = nullptr;
        return false;
    }

    ++openGeneration;
    return true;
}

void JackMidiClient::close()
{
    if (client == nullptr)
        return;

    if (! dead.load (std::memory_order_acquire))
    {
        flush();
        lib->deactivate (client);
    }

    // No cycle runs any more: the ports go with the client, and a hook that read one of them
    // has nothing to read.
    cycleHook.store (nullptr);
    lib->client_close (client);
    client = nullptr;
    outputPort = inputPort = nullptr;
    audioPortsOpen.store (false);
    audioPorts[0] = audioPorts[1] = nullptr;
    connectionCounts.clear();
    playbackConnections.clear();
}

bool JackMidiClient::enableAudioOutput()
{
    if (client != nullptr)
        return false;

    audioEnabled = true;
    return true;
}

bool JackMidiClient::canHaveAudioOutput() const noexcept
{
    return isRunning() && audioEnabled;
}

bool JackMidiClient::openAudioPorts()
{
    if (! canHaveAudioOutput())
        return false;

    if (audioPortsOpen.load())
        return true;

    Port* left = lib->port_register (client, audioLeftPortName, audioPortType, portIsOutput, 0);
    Port* right = lib->port_register (client, audioRightPortName, audioPortType, portIsOutput, 0);

    if (left == nullptr || right == nullptr)
    {
        for (Port* port : { left, right })
            if (port != nullptr)
                lib->port_unregister (client, port);

        return false;
    }

    audioPorts[0] = left;
    audioPorts[1] = right;
    playbackConnections.clear();
    audioPortsOpen.store (true); // publishes the two ports to the process callback
    return true;
}

void JackMidiClient::closeAudioPorts()
{
    if (! audioPortsOpen.load())
        return;

    audioPortsOpen.store (false);
    waitUntilNotRendering();

    if (isRunning())
        for (Port* port : audioPorts)
            lib->port_unregister (client, port);

    audioPorts[0] = audioPorts[1] = nullptr;
    playbackConnections.clear();
}

bool JackMidiClient::hasAudioOutput() const noexcept
{
    return isRunning() && audioPortsOpen.load();
}

void JackMidiClient::waitUntilNotRendering() const
{
    // A client the server dropped runs no more cycles, so there is nothing to wait for.
    while (renderingAudio.load() && isRunning())
        std::this_thread::yield();
}

void JackMidiClient::setAudioSource (const AudioSource* source)
{
    audioSource.store (nullptr);
    waitUntilNotRendering();

    if (source == nullptr)
        return;

    audioSourceCopy = *source;
    audioSource.store (&audioSourceCopy);
}

std::uint32_t JackMidiClient::sampleRate() const
{
    return isRunning() ? lib->get_sample_rate (client) : 0;
}

std::uint32_t JackMidiClient::bufferSize() const
{
    return isRunning() ? lib->get_buffer_size (client) : 0;
}

std::vector<std::string> JackMidiClient::connectAudioToPlayback()
{
    if (! hasAudioOutput() || ! playbackConnections.empty())
        return playbackConnections;

    const char** names = lib->get_ports (client, nullptr, audioPortType, portIsPhysical | portIsInput);

    if (names == nullptr)
        return {};

    std::vector<std::string> playback;
    for (const char** name = names; *name != nullptr && playback.size() < 2; ++name)
        playback.emplace_back (*name);

    lib->free (names);

    if (playback.empty())
        return {};

    if (playback.size() == 1)
        playback.push_back (playback.front());

    for (int side = 0; side < 2; ++side)
    {
        const auto source = audioPortFullName (side == 0);
        const int result = lib->connect (client, source.c_str(), playback[(size_t) side].c_str());

        if (result == 0 || result == EEXIST)
            playbackConnections.push_back (playback[(size_t) side]);
    }

    return playbackConnections;
}

std::uint32_t JackMidiClient::playbackLatencyFrames()
{
    std::uint32_t latency = 0;

    for (const auto& name : playbackConnections)
        if (Port* port = lib->port_by_name (client, name.c_str()))
        {
            LatencyRange range { 0, 0 };
            lib->port_get_latency_range (port, playbackLatency, &range);
            latency = std::max (latency, range.max);
        }

    return latency;
}

std::string JackMidiClient::audioPortFullName (bool left) const
{
    Port* port = audioPorts[left ? 0 : 1];
    const char* name = port != nullptr ? lib->port_name (port) : nullptr;
    return name != nullptr ? name : std::string();
}

std::vector<std::string> JackMidiClient::otherClientsMidiPorts (unsigned long directionFlag)
{
    std::vector<std::string> result;

    if (! ensureOpen())
        return result;

    const char** names = lib->get_ports (client, nullptr, midiPortType, directionFlag);

    if (names == nullptr)
        return result;

    for (const char** name = names; *name != nullptr; ++name)
    {
        Port* port = lib->port_by_name (client, *name);

        if (port == nullptr || lib->port_is_mine (client, port) != 0)
            continue;

        const char* type = lib->port_type (port);

        if (type == nullptr || std::strcmp (type, midiPortType) != 0)
            continue;

        result.emplace_back (*name);
    }

    lib->free (names);
    return result;
}

bool JackMidiClient::connectOutputTo (const std::string& destination)
{
    if (! ensureOpen())
        return false;

    Port* port = lib->port_by_name (client, destination.c_str());

    if (port == nullptr || lib->port_is_mine (client, port) != 0
        || (lib->port_flags (port) & (int) portIsInput) == 0
        || std::strcmp (lib->port_type (port), midiPortType) != 0)
        return false;

    return changeConnection (true, outputPortFullName(), destination);
}

bool JackMidiClient::connectInputFrom (const std::string& source)
{
    if (! ensureOpen())
        return false;

    Port* port = lib->port_by_name (client, source.c_str());

    if (port == nullptr || lib->port_is_mine (client, port) != 0
        || (lib->port_flags (port) & (int) portIsOutput) == 0
        || std::strcmp (lib->port_type (port), midiPortType) != 0)
        return false;

    return changeConnection (true, source, inputPortFullName());
}

void JackMidiClient::disconnectOutputFrom (const std::string& destination)
{
    if (isRunning())
        changeConnection (false, outputPortFullName(), destination);
}

void JackMidiClient::disconnectInputFrom (const std::string& source)
{
    if (isRunning())
        changeConnection (false, source, inputPortFullName());
}

bool JackMidiClient::changeConnection (bool connect, const std::string& source, const std::string& destination)
{
    auto& count = connectionCounts[{ source, destination }];

    if (connect)
    {
        // A connection counted earlier is gone when the other client's port went away (its
        // program quit and came back under the same name): it is made again.
        Port* sourcePort = count > 0 ? lib->port_by_name (client, source.c_str()) : nullptr;
        const bool stillConnected = sourcePort != nullptr && lib->port_connected_to (sourcePort, destination.c_str()) != 0;

        if (! stillConnected)
        {
            const int result = lib->connect (client, source.c_str(), destination.c_str());

            if (result != 0 && result != EEXIST)
            {
                if (count == 0)
                    connectionCounts.erase ({ source, destination });

                return false;
            }

            // The server puts a new connection into the graph at a cycle boundary. Until then,
            // what we write would reach no one; so the port is handed out only once a cycle
            // has begun and ended with the connection in place.
            waitForCycles (2);
        }

        ++count;
        return true;
    }

    if (count > 0 && --count == 0)
    {
        connectionCounts.erase ({ source, destination });

        if (destination == inputPortFullName())
            ownInputRemovals.push_back (source);

        lib->disconnect (client, source.c_str(), destination.c_str());
    }

    return true;
}

std::vector<std::string> JackMidiClient::connectionsOf (const Port* port) const
{
    return takeNames (*lib, port != nullptr ? lib->port_get_all_connections (client, port) : nullptr);
}

std::vector<std::string> JackMidiClient::takeInputConnectionsRemovedByOthers()
{
    std::vector<std::string> removed;

    if (! isRunning())
    {
        inputSources.clear();
        ownInputRemovals.clear();
        return removed;
    }

    // What was connected under an earlier opening went with its client.
    if (inputSourcesGeneration != openGeneration)
    {
        inputSources.clear();
        inputSourcesGeneration = openGeneration;
    }

    auto now = connectionsOf (inputPort);
    const auto has = [] (const std::vector<std::string>& names, const std::string& name)
    {
        return std::find (names.begin(), names.end(), name) != names.end();
    };

    for (const auto& source : inputSources)
        if (! has (now, source) && ! has (ownInputRemovals, source)
            && lib->port_by_name (client, source.c_str()) != nullptr)
            removed.push_back (source);

    inputSources = std::move (now);
    ownInputRemovals.clear();
    return removed;
}

bool JackMidiClient::send (const std::uint8_t* data, std::size_t size)
{
    if (! isRunning())
        return false;

    const auto message = QueuedMidi::of (data, size);
    return message.has_value() && outgoing.push (*message);
}

bool JackMidiClient::waitWhileRunning (const std::function<bool()>& done, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds (timeoutMs);

    while (! done())
    {
        if (! isRunning() || steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (milliseconds (1));
    }

    return true;
}

bool JackMidiClient::waitForCycles (int cycles, int timeoutMs)
{
    const auto start = cyclesFinished.load (std::memory_order_acquire);
    return waitWhileRunning ([&] { return cyclesFinished.load (std::memory_order_acquire) >= start + (std::uint64_t) cycles; },
                             timeoutMs);
}

bool JackMidiClient::flush (int timeoutMs)
{
    if (! isRunning())
        return false;

    const auto target = outgoing.pushedCount();

    if (! waitWhileRunning ([&] { return static_cast<std::ptrdiff_t> (target - outgoing.poppedCount()) <= 0; }, timeoutMs))
        return false;

    // The last message left in the cycle under way (or one already finished); once the cycle
    // after it has finished too, every client downstream has read it.
    return waitForCycles (2, timeoutMs);
}

void JackMidiClient::inputStarted()
{
    startedInputs.fetch_add (1, std::memory_order_acq_rel);
}

void JackMidiClient::inputStopped()
{
    startedInputs.fetch_sub (1, std::memory_order_acq_rel);
}

std::string JackMidiClient::outputPortFullName() const
{
    const char* name = outputPort != nullptr ? lib->port_name (outputPort) : nullptr;
    return name != nullptr ? name : std::string();
}

std::string JackMidiClient::inputPortFullName() const
{
    const char* name = inputPort != nullptr ? lib->port_name (inputPort) : nullptr;
    return name != nullptr ? name : std::string();
}

//==============================================================================
Port* JackMidiClient::registerAudioInput (const std::string& shortName)
{
    if (! isRunning())
        return nullptr;

    return lib->port_register (client, shortName.c_str(), audioPortType, portIsInput, 0);
}

void JackMidiClient::unregisterAudioInput (Port* port, std::uint64_t portGeneration)
{
    if (port != nullptr && isRunning() && portGeneration == openGeneration)
        lib->port_unregister (client, port);
}

void JackMidiClient::setCycleHook (const CycleHook* hook)
{
    cycleHook.store (nullptr);

    // A client the server dropped runs no more cycles, but one may still be finishing as the
    // news arrives: that one is given a moment before the hook's state is let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (200);
    while (runningHook.load() && (isRunning() || std::chrono::steady_clock::now() < deadline))
        std::this_thread::yield();

    if (hook == nullptr || hook->process == nullptr)
        return;

    cycleHookCopy = *hook;
    cycleHook.store (&cycleHookCopy);
}

std::vector<std::string> JackMidiClient::physicalCapturePorts()
{
    if (! isRunning())
        return {};

    return takeNames (*lib, lib->get_ports (client, nullptr, audioPortType, portIsPhysical | portIsOutput));
}

bool JackMidiClient::connectAudioInput (const std::string& source, Port* port)
{
    if (! isRunning() || port == nullptr)
        return false;

    const auto destination = fullNameOf (port);
    const int result = lib->connect (client, source.c_str(), destination.c_str());
    return result == 0 || result == EEXIST;
}

std::string JackMidiClient::fullNameOf (const Port* port) const
{
    const char* name = port != nullptr ? lib->port_name (port) : nullptr;
    return name != nullptr ? name : std::string();
}

//==============================================================================
int JackMidiClient::processCallback (NFrames frames, void* arg)
{
    return static_cast<JackMidiClient*> (arg)->process (frames);
}

void JackMidiClient::shutdownCallback (int, const char* reason, void* arg)
{
    // A JACK thread: the client handle is closed later, on the message thread.
    auto& self = *static_cast<JackMidiClient*> (arg);
    self.dead.store (true, std::memory_order_release);

    if (self.serverGoneHandler)
        self.serverGoneHandler (reason != nullptr ? reason : "");
}

void JackMidiClient::portRegistrationCallback (std::uint32_t, int, void* arg)
{
    auto& self = *static_cast<JackMidiClient*> (arg);

    if (self.graphChangeHandler)
        self.graphChangeHandler();
}

void JackMidiClient::clientRegistrationCallback (const char*, int, void* arg)
{
    auto& self = *static_cast<JackMidiClient*> (arg);

    if (self.graphChangeHandler)
        self.graphChangeHandler();
}

void JackMidiClient::portConnectCallback (PortId a, PortId b, int, void* arg)
{
    // A JACK thread (not the process thread): the news concerns every client's connections,
    // and only those of our own ports are handed on.
    auto& self = *static_cast<JackMidiClient*> (arg);
    bool ours = false;

    for (const PortId id : { a, b })
    {
        Port* port = self.lib->port_by_id (self.client, id);

        if (port == nullptr || self.lib->port_is_mine (self.client, port) == 0)
            continue;

        ours = true;
        const char* type = self.lib->port_type (port);

        if ((self.lib->port_flags (port) & (int) portIsInput) != 0 && type != nullptr && std::strcmp (type, audioPortType) == 0)
            self.audioInputChanges.fetch_add (1, std::memory_order_acq_rel);
    }

    if (ours && self.connectionChangeHandler)
        self.connectionChangeHandler();
}

int JackMidiClient::process (NFrames frames) noexcept
{
    // Real-time thread: no locks, no allocation, no system calls of our own.
    if (void* outBuffer = lib->port_get_buffer (outputPort, frames))
    {
        lib->midi_clear_buffer (outBuffer);

        // Every waiting message goes out at the start of this cycle, in queue order. One the
        // port buffer has no room for stays queued, with everything after it, for the next cycle.
        while (const QueuedMidi* message = outgoing.front())
        {
            if (lib->midi_event_write (outBuffer, 0, message->bytes.data(), message->size) != 0)
                break;

            outgoing.pop();
        }
    }

    if ((startedInputs.load (std::memory_order_acquire) > 0 || ownInputAlwaysHeard.load (std::memory_order_acquire)) && inputHandler)
    {
        if (void* inBuffer = lib->port_get_buffer (inputPort, frames))
        {
            const auto count = lib->midi_get_event_count (inBuffer);

            for (std::uint32_t i = 0; i < count; ++i)
            {
                MidiEvent event {};

                if (lib->midi_event_get (&event, inBuffer, i) != 0 || event.buffer == nullptr)
                    continue;

                try
                {
                    inputHandler (event.buffer, event.size);
                }
                catch (...)
                {
                    // A throwing handler must not take the process thread down with it.
                }
            }
        }
    }

    renderingAudio.store (true);

    if (audioPortsOpen.load())
    {
        auto* left = static_cast<float*> (lib->port_get_buffer (audioPorts[0], frames));
        auto* right = static_cast<float*> (lib->port_get_buffer (audioPorts[1], frames));

        if (left != nullptr && right != nullptr)
        {
            if (const AudioSource* source = audioSource.load())
            {
                source->render (source->context, left, right, frames);
            }
            else
            {
                std::fill (left, left + frames, 0.0f);
                std::fill (right, right + frames, 0.0f);
            }
        }
    }

    renderingAudio.store (false);

    runningHook.store (true);

    if (const CycleHook* hook = cycleHook.load())
        hook->process (hook->context, frames);

    runningHook.store (false);

    cyclesFinished.fetch_add (1, std::memory_order_acq_rel);
    return 0;
}

} // namespace quill::jack
