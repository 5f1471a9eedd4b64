#pragma once

// A JACK peer for the breath tests: a client that plays white noise into the program's breath
// input at a loudness the test sets.

#include "jack/JackLibrary.h"
#include "JackTestRig.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace quill::jack::test
{

/** A JACK client with one audio output, "<name>:out", that plays white noise at a loudness the
    test sets (silence at first). */
class NoiseSource final
{
public:
    NoiseSource (std::shared_ptr<const JackLibrary> library, const std::string& name)
        : lib (std::move (library))
    {
        int status = 0;
        client = lib->client_open (name.c_str(), optionNoStartServer, &status);

        if (client == nullptr)
            return;

        port = lib->port_register (client, "out", audioPortType, portIsOutput, 0);

        if (port == nullptr || lib->set_process_callback (client, &NoiseSource::process, this) != 0 || lib->activate (client) != 0)
        {
            lib->client_close (client);
            client = nullptr;
        }
    }

    ~NoiseSource()
    {
        if (client != nullptr)
        {
            lib->deactivate (client);
            lib->client_close (client);
        }
    }

    bool isOpen() const noexcept { return client != nullptr; }

    bool connectTo (const std::string& destination)
    {
        const std::string source = lib->port_name (port);
        return lib->connect (client, source.c_str(), destination.c_str()) == 0;
    }

    bool disconnectFrom (const std::string& destination)
    {
        const std::string source = lib->port_name (port);
        return lib->disconnect (client, source.c_str(), destination.c_str()) == 0;
    }

    /** RMS of the noise in dBFS; below -200 for silence. */
    void play (double rmsDb) { peak.store (rmsDb < -200.0 ? 0.0f : (float) (std::pow (10.0, rmsDb / 20.0) * std::sqrt (3.0))); }

    /** Frames played since the client started. */
    std::uint64_t frames() const noexcept { return framesPlayed.load(); }

    /** Waits (bounded) until that many more seconds of sound have gone through the server. */
    bool waitSeconds (double seconds)
    {
        const auto target = frames() + (std::uint64_t) (seconds * 48000.0);
        return waitUntil ([&] { return frames() >= target; });
    }

private:
    static int process (NFrames frames, void* arg)
    {
        auto& self = *static_cast<NoiseSource*> (arg);
        auto* out = static_cast<float*> (self.lib->port_get_buffer (self.port, frames));
        const float amplitude = self.peak.load();

        for (NFrames i = 0; out != nullptr && i < frames; ++i)
        {
            self.state ^= self.state << 13;
            self.state ^= self.state >> 17;
            self.state ^= self.state << 5;
            out[i] = amplitude * (float) ((double) self.state / 2147483647.5 - 1.0);
        }

        self.framesPlayed.fetch_add (frames);
        return 0;
    }

    std::shared_ptr<const JackLibrary> lib;
    Client* client = nullptr;
    Port* port = nullptr;
    std::atomic<float> peak { 0.0f };
    std::atomic<std::uint64_t> framesPlayed { 0 };
    std::uint32_t state = 0x9e3779b9u;
};

} // namespace quill::jack::test
