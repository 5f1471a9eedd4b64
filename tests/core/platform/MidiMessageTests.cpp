#include "core/platform/MidiMessage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill
{

TEST (MidiMessage, WireBytesFollowTheMaskAndCapRules)
{
    struct Case { MidiMessage message; std::string hex; };
    const Case cases[] = {
        { quill::test::NoteMessages::noteOn (1, 60, 70),      "90 3c 46" },
        { quill::test::NoteMessages::noteOn (1, 60, 200),     "90 3c 7f" }, // capped
        { quill::test::NoteMessages::noteOn (1, 60, 300),     "90 3c 2c" }, // low 8 bits first: 300 & 0xff = 44
        { quill::test::NoteMessages::noteOff (1, 60, 64),     "80 3c 40" },
        { quill::test::NoteMessages::noteOff (1, -1, 0),      "80 7f 00" }, // low 7 bits of the note
        { quill::test::NoteMessages::noteOff (1, 130, 0),     "80 02 00" },
        { MidiMessage::controller (16, 123, 0), "bf 7b 00" },
        { MidiMessage::controller (1, 11, 127), "b0 0b 7f" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toHex (c.message), c.hex);
}

TEST (MidiMessage, NoteOffIsNeverANoteOnWithVelocityZero)
{
    const auto off = quill::test::NoteMessages::noteOff (1, 68, 0);
    EXPECT_TRUE (off.isNoteOff());
    EXPECT_FALSE (off.isNoteOn());
    EXPECT_EQ (off.status(), 0x80);
}

} // namespace quill
