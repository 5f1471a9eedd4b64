// A JACK MIDI source for the end-to-end tests: a client of the given name whose output port
// "<name>:midi_out" sends what standard input asks for, one message per line in hex
// ("b4 0b 63"). Each message is flushed (written out and its cycle finished) before the next
// line is read; it prints "ready" once the client is open and "sent" after each message.
//
//   jack_send <client name>

#include "jack/JackMidiClient.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: jack_send <client name>\n");
        return 2;
    }

    quill::jack::JackMidiClient client (std::make_shared<quill::jack::JackLibrary>(), argv[1]);

    if (! client.ensureOpen())
    {
        std::fprintf (stderr, "jack_send: no JACK server\n");
        return 1;
    }

    std::printf ("ready\n");
    std::fflush (stdout);

    for (std::string line; std::getline (std::cin, line);)
    {
        std::vector<std::uint8_t> bytes;
        std::istringstream tokens (line);

        for (std::string token; tokens >> token;)
            bytes.push_back ((std::uint8_t) std::stoul (token, nullptr, 16));

        if (bytes.empty() || bytes.size() > 3)
            continue;

        if (! client.send (bytes.data(), bytes.size()) || ! client.flush())
        {
            std::fprintf (stderr, "jack_send: could not send %s\n", line.c_str());
            return 1;
        }

        std::printf ("sent\n");
        std::fflush (stdout);
    }

    return 0;
}
