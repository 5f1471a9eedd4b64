#pragma once

// What both soak tests share: their settings from the environment, and the check that every
// message on the wire is well formed.

#include "platform/MidiMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace quill::test
{

inline std::uint64_t envOr (const char* name, std::uint64_t fallback)
{
    if (const char* value = std::getenv (name))
        return std::strtoull (value, nullptr, 10);

    return fallback;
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
            default: return "unexpected controller";
        }
    }

    return "unexpected status";
}

} // namespace quill::test
