#include "core/platform/MidiMessage.h"

#include <algorithm>
#include <cstdio>

namespace quill
{

namespace
{
    std::uint8_t statusFor (int kind, int channel)
    {
        return static_cast<std::uint8_t> (kind | ((channel - 1) & 0x0f));
    }

    std::uint8_t sevenBits (int value)
    {
        return static_cast<std::uint8_t> (value & 0x7f);
    }

    // Low 8 bits, then capped at 127: 200 gives 127, 300 gives 44.
    std::uint8_t lowByteCapped (int value)
    {
        return static_cast<std::uint8_t> (std::min (value & 0xff, 127));
    }

    MidiMessage threeBytes (std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        MidiMessage m;
        m.bytes = { status, data1, data2 };
        m.size = 3;
        return m;
    }
}

MidiMessage MidiMessage::noteOn (int channel, int note, int velocity)
{
    return threeBytes (statusFor (0x90, channel), sevenBits (note), lowByteCapped (velocity));
}

MidiMessage MidiMessage::noteOff (int channel, int note, int velocity)
{
    return threeBytes (statusFor (0x80, channel), sevenBits (note), lowByteCapped (velocity));
}

MidiMessage MidiMessage::controller (int channel, int controllerNumber, int value)
{
    return threeBytes (statusFor (0xb0, channel), sevenBits (controllerNumber), lowByteCapped (value));
}

std::string toHex (const MidiMessage& message)
{
    std::string text;
    char buffer[4];

    for (int i = 0; i < message.size; ++i)
    {
        std::snprintf (buffer, sizeof (buffer), i == 0 ? "%02x" : " %02x", message.bytes[(size_t) i]);
        text += buffer;
    }

    return text;
}

} // namespace quill
