#pragma once

// What both soak tests share: their settings from the environment, the check that every
// message on the wire is well formed, and the transcript of a run.

#include "TestSupport.h"
#include "core/platform/MidiMessage.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace quill::test
{

inline std::uint64_t envOr (const char* name, std::uint64_t fallback)
{
    if (const char* value = std::getenv (name))
        return std::strtoull (value, nullptr, 10);

    return fallback;
}

/** The machine holds the program back for ms. With QUILL_SOAK_STALLS=0 the time only passes,
    every tick on time: a change to when the timer wakes then leaves the transcript as it was,
    when it changes nothing anyone hears (tests/core/soak/compare_transcripts.sh). */
inline void soakStall (Rig& rig, std::uint32_t ms)
{
    static const bool stalls = envOr ("QUILL_SOAK_STALLS", 1) != 0;

    if (stalls)
        rig.stall (ms);
    else
        rig.advance (ms);
}

/** Empty for a well-formed message of this instrument, otherwise what is wrong with it. */
inline std::string malformation (const MidiMessage& m)
{
    if (m.size != 3)
        return "not three bytes";

    if (m.data1() >= 0x80 || m.data2() >= 0x80)
        return "data byte out of range";

    if (m.isNoteOn() || m.isNoteOff())
    {
        if (m.channel() != 1)
            return "note message off channel 1";

        if (m.isNoteOn() && m.data2() == 0)
            return "note-on with velocity 0 used as a note-off";

        return {};
    }

    if (m.isController())
    {
        switch (m.data1())
        {
            case 120: case 121: case 123: return {};                          // resets, any channel
            case 11: return m.channel() == 1 ? "" : "expression off channel 1";
            case 2: return m.channel() == 1 ? "" : "breath off channel 1";
            default: return "unexpected controller";
        }
    }

    return "unexpected status";
}

/** When QUILL_SOAK_TRANSCRIPT names a file, writes to it every log line and every message on the
    wire, in the order they happen, messages with their virtual time and bytes:
        L <log line>
        M <time> <hex bytes>
    Two runs of the same seed on builds that behave alike give identical files. */
class SoakTranscript
{
public:
    explicit SoakTranscript (Rig& r) : rig (r)
    {
        const char* path = std::getenv ("QUILL_SOAK_TRANSCRIPT");

        if (path == nullptr || *path == 0)
            return;

        file.open (path, std::ios::out | std::ios::trunc);
        rig.log.onLine = [this] (const std::string& line) { file << "L " << line << '\n'; };
        rig.wire.onSent = [this] (const SentMessage& sent) { file << "M " << sent.time << ' ' << toHex (sent.message) << '\n'; };
    }

    ~SoakTranscript()
    {
        rig.log.onLine = nullptr;
        rig.wire.onSent = nullptr;
    }

    SoakTranscript (const SoakTranscript&) = delete;
    SoakTranscript& operator= (const SoakTranscript&) = delete;

private:
    Rig& rig;
    std::ofstream file;
};

} // namespace quill::test
