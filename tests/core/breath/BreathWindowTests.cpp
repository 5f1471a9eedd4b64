// A breath arriving around the fingering window of a fresh key press, on the virtual clock. Times
// are ms from the key press; d plays 72 (0x48).

#include "BreathRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill::test
{
namespace
{

/** d pressed, the breath arriving breathAfter ms later (or, when negative, that long before the
    press): the note wire (note-ons and note-offs) from the key press on. */
std::vector<TimedMessage> breathAfterKeyPress (int latency, int breathAfter)
{
    BreathRig rig (latency);
    rig.advance (100);

    if (breathAfter < 0)
    {
        rig.breathe (60);
        rig.advance (static_cast<std::uint32_t> (-breathAfter));
    }

    const auto mark = rig.clock.nowMs();
    rig.press ("d");

    if (breathAfter >= 0)
    {
        rig.advance (static_cast<std::uint32_t> (breathAfter));
        rig.breathe (60);
    }

    rig.advance (300);
    rig.breathe (0);
    rig.advance (100);
    rig.releaseAll();
    rig.advance (400);

    std::vector<TimedMessage> notes;

    for (const auto& m : wireFrom (rig, mark))
        if (m.hex[0] == '8' || m.hex[0] == '9')
            notes.push_back (m);

    return notes;
}

int noteOnTime (const std::vector<TimedMessage>& notes)
{
    for (const auto& m : notes)
        if (m.hex.rfind ("90 ", 0) == 0)
            return m.time;

    return -1;
}

TEST (BreathDuringWindow, AnEarlierBreathNeverGivesALaterNote)
{
    // Every breath from 50 ms before the key press to two latencies after it: the note starts
    // when the window closes for a breath before the press or inside the window, at once for one
    // after it, and never later for an earlier breath; it is struck exactly once.
    for (const int latency : { 10, 20, 30, 40, 50 })
    {
        int previous = -1;

        for (int breathAfter = -50; breathAfter <= 2 * latency; ++breathAfter)
        {
            const auto notes = breathAfterKeyPress (latency, breathAfter);
            const int at = noteOnTime (notes);
            const auto context = "latency " + std::to_string (latency) + ", breath at " + std::to_string (breathAfter);

            ASSERT_GE (at, 0) << context;
            EXPECT_GE (at, previous) << context;
            EXPECT_GE (at, breathAfter) << context;
            EXPECT_LE (at, std::max (breathAfter, latency)) << context;
            previous = at;
        }
    }
}

struct WindowWireCase
{
    int latency;
    int breathAfter;
    std::vector<TimedMessage> expected;
};

// The breath ends 300 ms after it came (after the press, for one before it), and its release
// goes out then.
const WindowWireCase windowWireCases[] = {
    // Before the key press (the player blows, then fingers), with it, inside the window, just
    // before and just after it closes.
    { 30, -20, { { 30, "80 48 00" }, { 30, "90 48 7f" }, { 300, "80 48 40" } } },
    { 30, 0, { { 30, "80 48 00" }, { 30, "90 48 7f" }, { 300, "80 48 40" } } },
    { 30, 15, { { 30, "80 48 00" }, { 30, "90 48 7f" }, { 315, "80 48 40" } } },
    { 30, 29, { { 30, "80 48 00" }, { 30, "90 48 7f" }, { 329, "80 48 40" } } },
    { 30, 31, { { 31, "80 48 00" }, { 31, "90 48 7f" }, { 331, "80 48 40" } } },
    { 30, 60, { { 60, "80 48 00" }, { 60, "90 48 7f" }, { 360, "80 48 40" } } },
    // The shortest and the longest latency, just inside the window.
    { 10, 9, { { 10, "80 48 00" }, { 10, "90 48 7f" }, { 309, "80 48 40" } } },
    { 50, 49, { { 50, "80 48 00" }, { 50, "90 48 7f" }, { 349, "80 48 40" } } },
};

TEST (BreathDuringWindow, ExactWireAroundTheWindowsClosing)
{
    for (const auto& c : windowWireCases)
        EXPECT_EQ (breathAfterKeyPress (c.latency, c.breathAfter), c.expected)
            << "latency " << c.latency << ", breath at +" << c.breathAfter;
}

} // namespace
} // namespace quill::test
