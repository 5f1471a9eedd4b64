#include "shell/ui/RepaintPacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
    /** What happens at a time: a change, or the owner's timer firing (at the time the pacer
        asked for, when it asked for one). */
    struct Step
    {
        std::uint32_t atMs;
        bool timer = false;
    };

    struct Case
    {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::uint32_t> paints; ///< the times the pacer says to paint
    };

    const std::uint32_t start = 0xffffff00u; // the counter wraps during every case
}

TEST (RepaintPacer, PaintsAtMostOnceAFrameAndAlwaysTheLastChange)
{
    const std::vector<Case> cases {
        { "firstChangePaintsAtOnce", { { 0 } }, { 0 } },
        { "changesWithinAFrameWaitForTheTimer", { { 0 }, { 10 }, { 30 }, { 100, true } }, { 0, 100 } },
        { "aChangeAfterTheFramePaintsInItsOwnWake", { { 0 }, { 10 }, { 84 } }, { 0, 84 } },
        // A stream of changes every 4 ms: a paint per frame, each in a change's wake.
        { "aStreamPaintsOncePerFrame",
          { { 0 }, { 4 }, { 40 }, { 76 }, { 80 }, { 84 }, { 120 }, { 156 }, { 160 }, { 164 } },
          { 0, 80, 160 } },
        { "aTimerWithNothingWaitingPaintsNothing", { { 0 }, { 10 }, { 84 }, { 184, true } }, { 0, 84 } },
        { "aChangeAfterALongQuietPaintsAtOnce", { { 0 }, { 1000 } }, { 0, 1000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RepaintPacer pacer { 80, 20 };
        std::vector<std::uint32_t> paints;

        for (const auto& step : c.steps)
        {
            const std::uint32_t now = start + step.atMs;

            if (step.timer)
            {
                ASSERT_EQ (pacer.timerTime(), std::optional<std::uint32_t> (now)) << "the timer is asked for then";

                if (pacer.timerFired (now))
                    paints.push_back (step.atMs);
            }
            else if (pacer.changed (now))
            {
                paints.push_back (step.atMs);
            }
        }

        EXPECT_EQ (paints, c.paints);
    }
}

TEST (RepaintPacer, TheTimerMovesOnWithEachPaintWhileChangesKeepComing)
{
    RepaintPacer pacer { 80, 20 };
    EXPECT_TRUE (pacer.changed (start));
    EXPECT_EQ (pacer.timerTime(), std::nullopt) << "nothing waits";

    EXPECT_FALSE (pacer.changed (start + 4));
    EXPECT_EQ (pacer.timerTime(), std::optional<std::uint32_t> (start + 100));

    EXPECT_TRUE (pacer.changed (start + 80));
    EXPECT_EQ (pacer.timerTime(), std::optional<std::uint32_t> (start + 180)) << "moved on, not fired";

    // The breath stops changing right after a change within the frame: the timer paints it.
    EXPECT_FALSE (pacer.changed (start + 84));
    EXPECT_TRUE (pacer.timerFired (start + 180));
    EXPECT_EQ (pacer.timerTime(), std::nullopt);
}

TEST (RepaintPacer, AWholeRepaintCountsAsAPaint)
{
    RepaintPacer pacer { 80, 20 };
    pacer.paintedWhole (start);
    EXPECT_FALSE (pacer.changed (start + 10)) << "within the frame of the whole repaint";
    EXPECT_EQ (pacer.timerTime(), std::optional<std::uint32_t> (start + 100));
}
