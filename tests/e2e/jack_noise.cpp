// A JACK audio source for the end-to-end tests: a client of the given name whose output port
// "<name>:out" plays what standard input asks for, one command per line:
//   noise <dBFS>   white noise whose RMS level is the given dBFS (at most 0)
//   silence        digital silence (what it plays from the start)
// It prints "ready" once the client is active, and "done" after each command once the first
// cycle playing it has run, so that a script knows when the sound changed. It leaves when
// standard input ends.
//
//   jack_noise <client name>

#include "JackLibrary.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace
{
    struct Source
    {
        quill::jack::JackLibrary* jack = nullptr;
        quill::jack::Port* port = nullptr;

        // The amplitude asked for, and how many commands the process callback has taken up.
        std::atomic<float> wanted { 0.0f };
        std::atomic<unsigned> asked { 0 };
        std::atomic<unsigned> playing { 0 };
        std::atomic<bool> serverGone { false };

        float amplitude = 0.0f;
        std::uint32_t random = 0x12345678u;

        // Uniform in [-1, 1] (xorshift32).
        float nextRandom()
        {
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            return (float) ((double) random / 2147483647.5 - 1.0);
        }
    };

    int process (quill::jack::NFrames frames, void* arg)
    {
        auto& source = *static_cast<Source*> (arg);
        const auto asked = source.asked.load();
        source.amplitude = source.wanted.load();

        auto* out = static_cast<float*> (source.jack->port_get_buffer (source.port, frames));

        for (quill::jack::NFrames i = 0; i < frames; ++i)
            out[i] = source.amplitude > 0.0f ? source.amplitude * source.nextRandom() : 0.0f;

        source.playing.store (asked);
        return 0;
    }

    void shutdown (void* arg)
    {
        static_cast<Source*> (arg)->serverGone.store (true);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: jack_noise <client name>\n");
        return 2;
    }

    quill::jack::JackLibrary jack;

    if (! jack.isAvailable())
    {
        std::fprintf (stderr, "jack_noise: %s\n", jack.loadError().c_str());
        return 1;
    }

    int status = 0;
    auto* client = jack.client_open (argv[1], quill::jack::optionNoStartServer, &status);

    if (client == nullptr)
    {
        std::fprintf (stderr, "jack_noise: no JACK server\n");
        return 1;
    }

    Source source;
    source.jack = &jack;
    source.port = jack.port_register (client, "out", quill::jack::audioPortType, quill::jack::portIsOutput, 0);

    if (source.port == nullptr || jack.set_process_callback (client, process, &source) != 0)
    {
        std::fprintf (stderr, "jack_noise: cannot register the output port\n");
        jack.client_close (client);
        return 1;
    }

    jack.on_shutdown (client, shutdown, &source);

    if (jack.activate (client) != 0)
    {
        std::fprintf (stderr, "jack_noise: cannot activate the client\n");
        jack.client_close (client);
        return 1;
    }

    std::printf ("ready\n");
    std::fflush (stdout);
    int result = 0;

    for (std::string line; std::getline (std::cin, line);)
    {
        std::istringstream words (line);
        std::string command;
        words >> command;

        if (command == "noise")
        {
            double db = 0.0;

            if (! (words >> db) || db > 0.0)
            {
                std::fprintf (stderr, "jack_noise: not a level at or below 0 dBFS: %s\n", line.c_str());
                continue;
            }

            // Uniform noise in [-a, a] has an RMS of a / sqrt (3).
            source.wanted.store ((float) (std::pow (10.0, db / 20.0) * std::sqrt (3.0)));
        }
        else if (command == "silence")
        {
            source.wanted.store (0.0f);
        }
        else
        {
            if (! command.empty())
                std::fprintf (stderr, "jack_noise: unknown command: %s\n", line.c_str());
            continue;
        }

        const auto asked = source.asked.fetch_add (1) + 1;

        // Waits (up to five seconds) for a cycle that played it.
        for (int waited = 0; source.playing.load() < asked && waited < 5000; ++waited)
        {
            if (source.serverGone.load())
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        if (source.serverGone.load() || source.playing.load() != asked)
        {
            std::fprintf (stderr, "jack_noise: the JACK server does not run the client\n");
            result = 1;
            break;
        }

        std::printf ("done\n");
        std::fflush (stdout);
    }

    if (! source.serverGone.load())
        jack.client_close (client);

    return result;
}
