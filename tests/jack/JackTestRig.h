#pragma once

// Real JACK peers for the backend's tests: a JACK server with the dummy driver under a name of
// its own, and the command-line clients of Debian's jackd2 (jack_midi_dump, jack_midiseq).
// Every process started here is stopped by its owner's destructor.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quill::jack::test
{

/** True when an executable of that name is on PATH. */
bool toolInstalled (const std::string& name);

/** Polls condition every few milliseconds until it holds or the bound passes. Used only to wait
    for other processes to reach a state; no test asserts on how long that took. */
bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds (10));

/** A child process with its standard output and error sent to a file. */
class ChildProcess final
{
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool start (const std::vector<std::string>& arguments, const std::string& outputFile);
    /** Sends the signal, then SIGKILL if it has not exited after a bounded wait; reaps it. */
    void stop (int signal = SIGTERM);
    bool isRunning();
    /** Waits for it to exit by itself; its exit code, or -1. */
    int wait();
    pid_t id() const noexcept { return pid; }

private:
    pid_t pid = -1;
};

/** jackd with the dummy driver (48 kHz, 256 frames), named "quilltest<pid>_<n>". Creating one
    points this process's JACK clients and the tools it starts at it (JACK_DEFAULT_SERVER) and
    forbids them to start a server of their own (JACK_NO_START_SERVER). */
class JackTestServer final
{
public:
    JackTestServer();
    /** Stops the server; keeps its log only when the test failed. */
    ~JackTestServer();

    /** Starts the server and waits (bounded) until jack_lsp can talk to it. */
    bool start();
    void stop();
    const std::string& name() const noexcept { return serverName; }
    std::string logFile() const;

private:
    std::string serverName;
    std::string directory;
    ChildProcess jackd;
};

/** One MIDI message as printed by jack_midi_dump. */
using WireBytes = std::vector<std::uint8_t>;

/** jack_midi_dump running as a JACK client; its input port is "<client>:input". */
class MidiDump final
{
public:
    explicit MidiDump (std::string clientName);
    ~MidiDump();

    bool start();
    /** SIGINT: on SIGTERM jack_midi_dump dies without leaving the server, which then stalls. */
    void stop() { process.stop (SIGINT); }
    std::string inputPort() const { return client + ":input"; }

    /** Every message it has printed so far, in order (its output is line-buffered). */
    std::vector<WireBytes> messages() const;
    /** Waits (bounded) until at least count messages were printed, then returns them all. */
    std::vector<WireBytes> waitForMessages (std::size_t count);
    std::string rawOutput() const;

private:
    std::string client;
    std::string file;
    ChildProcess process;
};

/** Hex text of a message list, for failure output. */
std::string describe (const std::vector<WireBytes>& messages);

} // namespace quill::jack::test
