#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quill
{

class SoundingNotes;
namespace test { struct NoteMessages; }

/** A short MIDI message of up to three bytes, built the way the instrument puts it on the wire.
    Channels are 1-based. Note numbers are reduced to their low 7 bits, velocities and values
    to their low 8 bits and then capped at 127, so every data byte stays below 0x80. */
struct MidiMessage
{
    std::array<std::uint8_t, 3> bytes {};
    int size = 0;

    static MidiMessage controller (int channel, int controllerNumber, int value);

    std::uint8_t status() const noexcept { return bytes[0]; }
    bool isNoteOn() const noexcept  { return size == 3 && (bytes[0] & 0xf0) == 0x90; }
    bool isNoteOff() const noexcept { return size == 3 && (bytes[0] & 0xf0) == 0x80; }
    bool isController() const noexcept { return size == 3 && (bytes[0] & 0xf0) == 0xb0; }
    int channel() const noexcept { return (bytes[0] & 0x0f) + 1; }
    int data1() const noexcept { return bytes[1]; }
    int data2() const noexcept { return bytes[2]; }

    bool operator== (const MidiMessage& other) const noexcept
    {
        return size == other.size && bytes == other.bytes;
    }

private:
    // Note messages are built in one place: the sounding notes, which know every strike and who
    // ends it. A release built anywhere else in the instrument does not compile. (Tests that
    // check devices build them through test::NoteMessages.)
    friend class SoundingNotes;
    friend struct test::NoteMessages;

    static MidiMessage noteOn (int channel, int note, int velocity);
    /** Always a real note-off (status 0x80 + channel - 1), never a note-on with velocity 0. */
    static MidiMessage noteOff (int channel, int note, int velocity);
};

/** "90 3c 46" style text, for test failure messages and logs. */
std::string toHex (const MidiMessage& message);

} // namespace quill
