#pragma once

#include "jack/JackLibrary.h"
#include "jack/QueuedMidi.h"

#include "core/platform/AudioOutput.h"
#include "core/platform/SpscQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quill::jack
{

/** The program's one JACK client, "quillhorn1" (another name can be given), with one MIDI
    output port and one MIDI input port. It is opened on first use (never starting a server) and,
    after the server went away, reopened by reconnect(). The server is the one JACK picks by default (JACK_DEFAULT_SERVER).

    Threads: every member function is for the message thread. The JACK process callback only
    reads the outgoing queue, writes the output port and reads the input port; the
    shutdown callback only marks the client dead and hands the news on, as the registration
    callbacks do.

    Outgoing messages are queued and written, in order, at the start of the next process cycle.
    Incoming events are handed, on the JACK process thread, to the input handler, while at least
    one opened input is started, or always once hearOwnInputAlways() was called.

    With audio output enabled, the client can also have two audio output ports, "out_left" and
    "out_right", which carry what the audio source renders in each cycle (silence without one).
    They are registered only while something plays through them: the server wakes every client
    every cycle, and a client that has audio ports pays for them in every one of those cycles. */
class JackMidiClient final
{
public:
    using InputHandler = std::function<void (const std::uint8_t* data, std::size_t size)>;
    using GraphChangeHandler = std::function<void()>;
    using ServerGoneHandler = std::function<void (const std::string& reason)>;
    using ConnectionChangeHandler = std::function<void()>;

    static constexpr const char* clientName = "quillhorn1";  ///< the application's client
    static constexpr const char* outputPortName = "midi_out";
    static constexpr const char* inputPortName = "midi_in";
    static constexpr const char* audioLeftPortName = "out_left";
    static constexpr const char* audioRightPortName = "out_right";
    static constexpr std::size_t queueCapacity = 1024;

    explicit JackMidiClient (std::shared_ptr<const JackLibrary> library = std::make_shared<JackLibrary>(),
                             std::string nameOfClient = clientName);
    ~JackMidiClient();

    JackMidiClient (const JackMidiClient&) = delete;
    JackMidiClient& operator= (const JackMidiClient&) = delete;

    /** Installs the receiver of incoming MIDI. It runs on the JACK process thread, so it must
        be quick and must not block; it may read only the bytes it is given. Takes effect only
        before the client first opens (returns false afterwards). */
    bool setInputHandler (InputHandler handler);

    /** Installs the receivers of the server's news: a port or client came or went (any one,
        ours too), and the server shut the client down (with the server's reason). They run on
        JACK's own threads, so they may only hand the news on (post it to the message thread).
        Take effect only before the client first opens (return false afterwards). */
    bool setGraphChangeHandler (GraphChangeHandler handler);
    bool setServerGoneHandler (ServerGoneHandler handler);

    /** Installs the receiver of news that a connection to or from one of our ports was made or
        removed (by anyone: a patchbay, another program, ourselves). It runs on JACK's own thread,
        so it may only hand the news on. Only before the client first opens (false afterwards). */
    bool setConnectionChangeHandler (ConnectionChangeHandler handler);

    /** From now on whatever reaches our MIDI input port goes to the input handler, whichever
        input is opened or started: the port is the program's own, and a controller connected to
        it from outside (a patchbay) is heard as one the program connected. Any thread. */
    void hearOwnInputAlways() noexcept { ownInputAlwaysHeard.store (true, std::memory_order_release); }

    /** The other clients' ports whose connection to our MIDI input went since the last call
        while the port itself stayed: connections a patchbay or another program removed. The
        connections the program removes itself, and those of a port that went away, are not
        among them. Reads the connections now and remembers them for the next call, so it is
        called after each connection change (see setConnectionChangeHandler). Message thread. */
    std::vector<std::string> takeInputConnectionsRemovedByOthers();

    /** Counts the changes to the connections of our audio inputs (registerAudioInput): a
        source connected or disconnected. Any thread, the process thread included. */
    std::uint64_t audioInputConnectionChanges() const noexcept { return audioInputChanges.load (std::memory_order_acquire); }

    /** After the server shut the client down: closes it (its ports go with it) and tries to open
        a new one. True when the client runs (already, or now). Message thread only: never from
        the shutdown callback. */
    bool reconnect();

    /** True while our output is connected to that port of another client (or that client's
        output to our input): false once the other client or its port has gone. */
    bool isOutputConnectedTo (const std::string& destination) const;
    bool isInputConnectedFrom (const std::string& source) const;

    /** Lets the client have its two audio output ports (openAudioPorts). Only before the
        client first opens (returns false afterwards). */
    bool enableAudioOutput();

    /** True while the client runs and audio output is enabled: openAudioPorts can succeed.
        Does not open. */
    bool canHaveAudioOutput() const noexcept;

    /** Registers the two audio output ports unless they are there. False when the client is
        not running, audio output is not enabled or the server refuses a port. */
    bool openAudioPorts();

    /** Unregisters the audio ports, with their connections, once the process callback no
        longer writes them. */
    void closeAudioPorts();

    /** True while the client runs with its audio ports. Does not open. */
    bool hasAudioOutput() const noexcept;

    /** The source the process callback renders into the audio ports; nullptr for silence. When
        this returns, the previous source is no longer called. The source must stay valid until
        it is replaced. */
    void setAudioSource (const AudioSource* source);

    /** The server's sample rate and block size in frames (0 when not running). */
    std::uint32_t sampleRate() const;
    std::uint32_t bufferSize() const;

    /** Connects the audio ports to the first two physical playback ports (the one there is
        twice when there is one) unless they already are in this opening. Returns their names,
        empty when there are none. */
    std::vector<std::string> connectAudioToPlayback();

    /** The largest playback latency, in frames, of the physical ports the audio ports feed. */
    std::uint32_t playbackLatencyFrames();

    /** Our own audio ports' full names, empty when not open with audio. */
    std::string audioPortFullName (bool left) const;

    /** True when the client is (now) connected to a running server; opens it when needed, but
        never replaces a client the server shut down (reconnect() does). */
    bool ensureOpen();

    /** True while the client is open and the server has not shut it down. Does not open. */
    bool isRunning() const noexcept;

    /** Counts the openings: a port opened under one generation is stale under the next. */
    std::uint64_t generation() const noexcept { return openGeneration; }

    /** Full names of the MIDI ports of other clients with the given direction flag (portIsInput
        lists destinations, portIsOutput lists sources). Empty without a server. */
    std::vector<std::string> otherClientsMidiPorts (unsigned long directionFlag);

    /** Connects our output to the named input port of another client (or that client's output
        to our input). Connections are counted, so two openings of one port need two
        disconnections. False when not possible. */
    bool connectOutputTo (const std::string& destination);
    bool connectInputFrom (const std::string& source);
    void disconnectOutputFrom (const std::string& destination);
    void disconnectInputFrom (const std::string& source);

    /** Queues a message (1 to 3 bytes) for the next cycle. False when the client is not running
        or the queue is full; a full queue never overwrites waiting messages. */
    bool send (const std::uint8_t* data, std::size_t size);

    /** Waits (bounded by timeoutMs) until every queued message has been written out and the
        cycle that carried it has finished, so that a connection can be removed without losing
        them. Returns at once when the client is not running. True when everything went out. */
    bool flush (int timeoutMs = 500);

    /** Input gate: incoming events reach the handler while at least one opened input is started. */
    void inputStarted();
    void inputStopped();

    /** Our own ports' full names ("quillhorn1:midi_out"), empty when not open. */
    std::string outputPortFullName() const;
    std::string inputPortFullName() const;

    //==============================================================================
    // Audio inputs for other parts of the program (the breath microphone): they register their
    // ports on this client and read them in a hook that runs in every process cycle.

    /** Runs on the JACK process thread in every cycle, after the MIDI and audio output work.
        It must not allocate, lock, log or throw. */
    struct CycleHook
    {
        void (*process) (void* context, NFrames frames) noexcept = nullptr;
        void* context = nullptr;
    };

    /** Registers an audio input port of ours ("quillhorn1:<shortName>"). nullptr when the client
        does not run or the server refuses. The port belongs to this opening (generation()): it
        goes away with the client when the server shuts it down and reconnect() replaces it. */
    Port* registerAudioInput (const std::string& shortName);

    /** Unregisters a port from registerAudioInput, with its connections, when it still belongs
        to the running client (otherwise it went with its client and nothing is done). Set the
        hook that reads it to nullptr first. */
    void unregisterAudioInput (Port* port, std::uint64_t portGeneration);

    /** The hook for every cycle (one at a time: it replaces the previous one), nullptr for
        none. When this returns, the previous hook is no longer called. Closing the client
        (reconnect() after the server went) removes it. */
    void setCycleHook (const CycleHook* hook);

    /** Full names of the physical audio capture ports (the sound card's inputs), in the
        server's order. Empty when not running or there are none. */
    std::vector<std::string> physicalCapturePorts();

    /** Connects another client's audio output to one of our audio inputs. True when connected
        (now or already). */
    bool connectAudioInput (const std::string& source, Port* port);

    /** A port's full name, empty for nullptr. */
    std::string fullNameOf (const Port* port) const;

    /** The loaded JACK library, for a hook that reads its own ports' buffers. */
    const JackLibrary& library() const noexcept { return *lib; }

private:
    static int processCallback (NFrames frames, void* arg);
    static void shutdownCallback (int status, const char* reason, void* arg);
    static void portRegistrationCallback (std::uint32_t portId, int registered, void* arg);
    static void clientRegistrationCallback (const char* clientName, int registered, void* arg);
    static void portConnectCallback (PortId a, PortId b, int connected, void* arg);
    /** Full names of the ports connected to one of ours. */
    std::vector<std::string> connectionsOf (const Port* port) const;
    int process (NFrames frames) noexcept;

    void close();
    /** Waits until the process callback is outside its audio part (at once when no cycles run). */
    void waitUntilNotRendering() const;
    bool waitWhileRunning (const std::function<bool()>& done, int timeoutMs);
    /** Waits (bounded) until the process callback has finished that many more cycles. */
    bool waitForCycles (int cycles, int timeoutMs = 500);
    bool changeConnection (bool connect, const std::string& source, const std::string& destination);

    std::shared_ptr<const JackLibrary> lib;
    const std::string name;
    InputHandler inputHandler;
    GraphChangeHandler graphChangeHandler;
    ServerGoneHandler serverGoneHandler;
    ConnectionChangeHandler connectionChangeHandler;

    Client* client = nullptr;
    Port* outputPort = nullptr;
    Port* inputPort = nullptr;
    Port* audioPorts[2] = { nullptr, nullptr };
    bool audioEnabled = false;
    std::vector<std::string> playbackConnections; ///< of this opening

    // The process callback announces that it renders, then reads whether the audio ports are
    // open and the source; closeAudioPorts and setAudioSource clear theirs, then wait for the
    // announcement to end (all sequentially consistent).
    std::atomic<bool> audioPortsOpen { false };
    AudioSource audioSourceCopy;
    std::atomic<const AudioSource*> audioSource { nullptr };
    std::atomic<bool> renderingAudio { false };
    std::uint64_t openGeneration = 0;
    std::map<std::pair<std::string, std::string>, int> connectionCounts;

    // The cycle hook: the process callback announces it runs hooks, then reads the hook;
    // setCycleHook clears it, then waits for the announcement to end (as for the audio source).
    CycleHook cycleHookCopy;
    std::atomic<const CycleHook*> cycleHook { nullptr };
    std::atomic<bool> runningHook { false };

    // What was connected to our MIDI input at the last look (takeInputConnectionsRemovedByOthers),
    // under which opening, and the connections to it the program removed itself since then.
    std::vector<std::string> inputSources;
    std::uint64_t inputSourcesGeneration = 0;
    std::vector<std::string> ownInputRemovals;

    std::atomic<bool> dead { false };
    std::atomic<int> startedInputs { 0 };
    std::atomic<bool> ownInputAlwaysHeard { false };
    std::atomic<std::uint64_t> audioInputChanges { 0 };
    std::atomic<std::uint64_t> cyclesFinished { 0 };
    SpscQueue<QueuedMidi, queueCapacity> outgoing;
};

} // namespace quill::jack
