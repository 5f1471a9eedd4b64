#pragma once

#include "JackMidiClient.h"

#include "breath/BreathFollower.h"
#include "breath/BreathLevelMailbox.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quill::jack
{

/** The breath microphone under JACK: an audio input port "breath_in" on the program's JACK
    client, connected when it starts to the first physical capture port (when there is one), and
    a BreathFollower that listens to it in every process cycle.

    Threads: every member function is for the message thread. The process cycle only runs the
    follower and posts a changed level to a mailbox; when the mailbox was empty it calls the wake
    handler, which must only hand the news on without blocking (trigger an async update). The
    message thread then reads the newest level with takeLevel().

    When the JACK server goes away the port goes with the client: isRunning() turns false and
    the level stops changing (the owner treats that as the breath having stopped). Once the
    client has reconnected, start() registers the port again with a new follower (the server may
    run at another rate), which measures the noise floor afresh. */
class JackBreathInput final
{
public:
    static constexpr const char* portName = "breath_in";
    using WakeHandler = std::function<void()>;

    /** wake: see above; may be empty when the owner polls takeLevel(). */
    JackBreathInput (std::shared_ptr<JackMidiClient> client, WakeHandler wake);
    ~JackBreathInput();

    JackBreathInput (const JackBreathInput&) = delete;
    JackBreathInput& operator= (const JackBreathInput&) = delete;

    /** Registers the port and starts following (opening the client when a server runs; never
        replacing a client the server shut down: that is the client's reconnect()). True when it
        runs, already or now; otherwise error says why. */
    bool start (std::string& error);

    /** Stops following and unregisters the port. The level is no longer posted afterwards. */
    void stop();

    /** True while the port is registered on the running client in its current opening. */
    bool isRunning() const;

    /** The newest level posted since the last call, or -1 when nothing changed. A start (or a
        restart) begins at 0 and drops any level of the earlier run that was not taken. */
    int takeLevel() noexcept { return mailbox.take(); }

    /** Sensitivity of the follower (see BreathFollower), kept across restarts. */
    void setSensitivity (int sensitivity);
    int sensitivity() const noexcept { return sensitivitySetting; }

    /** Measures the noise floor again (the level reads 0 for 400 ms meanwhile). */
    void measureNoiseFloor();

    /** "quillhorn1:breath_in" while running, else empty. */
    std::string portFullName() const;

    /** The capture port it was connected to at start, empty when none. */
    const std::string& capturePort() const noexcept { return capture; }

    /** The server's rate the follower runs at (0 when not running). */
    std::uint32_t sampleRate() const noexcept { return rate; }

private:
    static void processHook (void* context, NFrames frames) noexcept;

    std::shared_ptr<JackMidiClient> client;
    WakeHandler wake;
    BreathLevelMailbox mailbox;
    std::unique_ptr<BreathFollower> follower;
    Port* port = nullptr;
    std::uint64_t portGeneration = 0;
    std::uint32_t rate = 0;
    std::string capture;
    int sensitivitySetting = BreathFollower::defaultSensitivity;
};

} // namespace quill::jack
