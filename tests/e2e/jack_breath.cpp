// A breath source for the end-to-end tests: a JACK client with one output port and no input,
// so that the app never takes it for a MIDI destination. Its mode says which port:
//   audio   "<name>:out", a microphone's sound: silence until told otherwise
//   midi    "<name>:midi_out", a breath controller
// Standard input gives one command per line:
//   noise <dBFS>     (audio) white noise whose RMS level is the given dBFS (at most 0)
//   silence          (audio) digital silence
//   <hex bytes>      (midi) one message of one to three bytes ("b3 02 14")
//   connect <source port> <destination port>      (either mode) connects or disconnects two
//   disconnect <source port> <destination port>   ports of any clients, as a patchbay that
//                    stays open does; "done" once the server has done it
//   quit             leaves, as the end of standard input does (a FIFO that other processes
//                    also hold open for writing never ends)
// It prints "ready" once the client is active, and "done" after each command once a cycle has
// played or sent it, so that a script knows when the sound or the breath changed.
//
//   jack_breath <client name> audio|midi

#include "jack/JackLibrary.h"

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
        bool midi = false;

        // What the last command asked for: the noise's amplitude, or the MIDI message (its
        // bytes packed low byte first, with their count). asked counts the commands; played
        // is the count the process callback has carried out.
        std::atomic<float> amplitude { 0.0f };
        std::atomic<std::uint32_t> message { 0 };
        std::atomic<int> messageSize { 0 };
        std::atomic<unsigned> asked { 0 };
        std::atomic<unsigned> played { 0 };
        std::atomic<bool> serverGone { false };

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
        // The command's values are stored before it is counted: reading the count first sees them.
        const auto asked = source.asked.load();
        auto* buffer = source.jack->port_get_buffer (source.port, frames);

        if (source.midi)
        {
            source.jack->midi_clear_buffer (buffer);

            if (asked != source.played.load())
            {
                const auto packed = source.message.load();
                const unsigned char bytes[] = { (unsigned char) (packed & 0xff), (unsigned char) ((packed >> 8) & 0xff),
                                                (unsigned char) ((packed >> 16) & 0xff) };

                if (source.jack->midi_event_write (buffer, 0, bytes, (std::size_t) source.messageSize.load()) != 0)
                    return 0; // tried again next cycle
            }
        }
        else
        {
            const auto amplitude = source.amplitude.load();
            auto* out = static_cast<float*> (buffer);

            for (quill::jack::NFrames i = 0; i < frames; ++i)
                out[i] = amplitude > 0.0f ? amplitude * source.nextRandom() : 0.0f;
        }

        source.played.store (asked);
        return 0;
    }

    void shutdown (void* arg)
    {
        static_cast<Source*> (arg)->serverGone.store (true);
    }

    /** Reads a command into the source; false (with a complaint) when it is not one. */
    bool readCommand (Source& source, const std::string& line)
    {
        std::istringstream words (line);

        if (source.midi)
        {
            std::uint32_t packed = 0;
            int count = 0;

            for (std::string word; words >> word; ++count)
            {
                std::size_t used = 0;
                unsigned long byte = 256;

                try { byte = std::stoul (word, &used, 16); } catch (const std::exception&) {}

                if (count == 3 || used != word.size() || byte > 255)
                {
                    std::fprintf (stderr, "jack_breath: not a MIDI message of one to three bytes: %s\n", line.c_str());
                    return false;
                }

                packed |= (std::uint32_t) byte << (8 * count);
            }

            if (count == 0)
                return false;

            source.message.store (packed);
            source.messageSize.store (count);
            return true;
        }

        std::string command;
        words >> command;

        if (command == "silence")
        {
            source.amplitude.store (0.0f);
            return true;
        }

        double db = 1.0;

        if (command != "noise" || ! (words >> db) || db > 0.0)
        {
            if (! command.empty())
                std::fprintf (stderr, "jack_breath: not \"noise <dBFS at most 0>\" nor \"silence\": %s\n", line.c_str());
            return false;
        }

        // Uniform noise in [-a, a] has an RMS of a / sqrt (3).
        source.amplitude.store ((float) (std::pow (10.0, db / 20.0) * std::sqrt (3.0)));
        return true;
    }
}

int main (int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[2] : "";

    if (mode != "audio" && mode != "midi")
    {
        std::fprintf (stderr, "usage: jack_breath <client name> audio|midi\n");
        return 2;
    }

    quill::jack::JackLibrary jack;

    if (! jack.isAvailable())
    {
        std::fprintf (stderr, "jack_breath: %s\n", jack.loadError().c_str());
        return 1;
    }

    int status = 0;
    auto* client = jack.client_open (argv[1], quill::jack::optionNoStartServer, &status);

    if (client == nullptr)
    {
        std::fprintf (stderr, "jack_breath: no JACK server\n");
        return 1;
    }

    Source source;
    source.jack = &jack;
    source.midi = mode == "midi";
    source.port = source.midi ? jack.port_register (client, "midi_out", quill::jack::midiPortType, quill::jack::portIsOutput, 0)
                              : jack.port_register (client, "out", quill::jack::audioPortType, quill::jack::portIsOutput, 0);

    if (source.port == nullptr || jack.set_process_callback (client, process, &source) != 0)
    {
        std::fprintf (stderr, "jack_breath: cannot register the output port\n");
        jack.client_close (client);
        return 1;
    }

    jack.on_shutdown (client, shutdown, &source);

    if (jack.activate (client) != 0)
    {
        std::fprintf (stderr, "jack_breath: cannot activate the client\n");
        jack.client_close (client);
        return 1;
    }

    std::printf ("ready\n");
    std::fflush (stdout);
    int result = 0;

    for (std::string line; std::getline (std::cin, line);)
    {
        if (line == "quit")
            break;

        // The patchbay's commands are carried out here, not in a cycle.
        std::istringstream words (line);
        std::string command, from, to;
        words >> command >> from >> to;

        if ((command == "connect" || command == "disconnect") && ! to.empty())
        {
            const int status = command == "connect" ? jack.connect (client, from.c_str(), to.c_str())
                                                    : jack.disconnect (client, from.c_str(), to.c_str());
            if (status != 0)
                std::fprintf (stderr, "jack_breath: cannot %s %s %s\n", command.c_str(), from.c_str(), to.c_str());
            else
                std::printf ("done\n");

            std::fflush (stdout);
            continue;
        }

        if (! readCommand (source, line))
            continue;

        const auto asked = source.asked.fetch_add (1) + 1;

        // Waits (up to five seconds) for a cycle that carried it out.
        for (int waited = 0; source.played.load() < asked && waited < 5000 && ! source.serverGone.load(); ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (source.played.load() < asked)
        {
            std::fprintf (stderr, "jack_breath: the JACK server does not run the client\n");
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
