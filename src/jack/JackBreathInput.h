#pragma once

#include "jack/JackMidiClient.h"

#include "core/breath/BreathPipeline.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quill::jack
{

/** The breath microphone under JACK: an audio input port "breath_in" on the program's JACK
    client, connected when it starts to the first physical capture port (when there is one),
    whose samples feed the breath pipeline's microphone in every process cycle.

    Threads: every member function is for the message thread. The process cycle only hands the
    port's samples to the microphone (which follows them and posts a changed level); when the
    message thread has to be woken it calls the wake handler, which must only hand the news on
    without blocking (trigger an async update). The message thread then takes the newest level
    from the microphone.

    When the JACK server goes away the port goes with the client: isRunning() turns false and
    the level stops changing (the owner treats that as the breath having stopped). Once the
    client has reconnected, start() registers the port again and restarts the microphone's
    follower at the server's rate (it may have changed), which measures the noise floor afresh.

    The floor is measured again, too, whenever a source is connected to the port or disconnected
    from it (with jack_connect, a patchbay, or by start() itself): another source is another
    room. Until it is known (see BreathFollower) the level stays 0. */
class JackBreathInput final
{
public:
    static constexpr const char* portName = "breath_in";
    using WakeHandler = std::function<void()>;

    /** microphone: fed while running, must outlive this object; wake: see above, may be empty
        when the owner polls the microphone. */
    JackBreathInput (std::shared_ptr<JackMidiClient> client, BreathPipeline::Microphone& microphone, WakeHandler wake);
    ~JackBreathInput();

    JackBreathInput (const JackBreathInput&) = delete;
    JackBreathInput& operator= (const JackBreathInput&) = delete;

    /** Registers the port and starts following (opening the client when a server runs; never
        replacing a client the server shut down: that is the client's reconnect()). True when it
        runs, already or now; otherwise error says why. */
    bool start (std::string& error);

    /** Stops feeding the microphone and unregisters the port. No level is posted afterwards. */
    void stop();

    /** True while the port is registered on the running client in its current opening. */
    bool isRunning() const;

    /** "quillhorn1:breath_in" while running, else empty. */
    std::string portFullName() const;

    /** The capture port it was connected to at start, empty when none. */
    const std::string& capturePort() const noexcept { return capture; }

    /** The server's rate the microphone follows at (0 when not running). */
    std::uint32_t sampleRate() const noexcept { return rate; }

private:
    static void processHook (void* context, NFrames frames) noexcept;

    std::shared_ptr<JackMidiClient> client;
    BreathPipeline::Microphone& microphone;
    WakeHandler wake;
    Port* port = nullptr;
    std::uint64_t portGeneration = 0;
    std::uint32_t rate = 0;
    std::string capture;
    /** The client's count of audio input connection changes the process hook last acted on;
        the hook's own once it runs. */
    std::uint64_t connectionChangesSeen = 0;
};

} // namespace quill::jack
