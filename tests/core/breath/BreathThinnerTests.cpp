// The breath levels thinned before they reach the instrument: at most one every few ms, never
// delaying a note's start or end, never losing the last level.

#include "core/breath/BreathThinner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quill
{
namespace
{

struct Offer
{
    std::uint32_t time;
    int level;
    std::optional<int> passed; ///< what offer() passes on at once
};

struct ThinCase
{
    const char* name;
    std::vector<Offer> offers;
};

const ThinCase thinCases[] = {
    // Levels changing every period of a 64-frame JACK cycle (1.33 ms, here 1 ms): one in four
    // passes while the level climbs above the onset level.
    { "fastClimbAboveOnset", { { 0, 20, 20 }, { 1, 22, {} }, { 2, 24, {} }, { 3, 26, {} }, { 4, 28, 28 }, { 5, 30, {} }, { 8, 31, 31 } } },
    // The first level of a breath and every crossing of the onset or release level pass at once,
    // however close they follow: the note starts and ends without waiting.
    { "onsetAndReleaseCrossingsPassAtOnce", { { 0, 3, 3 }, { 1, 12, 12 }, { 2, 40, {} }, { 3, 11, 11 }, { 4, 5, 5 }, { 5, 12, 12 } } },
    // Zero closes the synth's sound: it always passes.
    { "zeroPassesAtOnce", { { 0, 60, 60 }, { 1, 0, 0 }, { 2, 0, 0 } } },
    { "slowLevelsAllPass", { { 0, 50, 50 }, { 4, 51, 51 }, { 10, 49, 49 }, { 100, 60, 60 } } },
};

class BreathThinnerCases : public ::testing::TestWithParam<ThinCase> {};

TEST_P (BreathThinnerCases, PassWhatASynthNeeds)
{
    BreathThinner thinner;

    for (const auto& offer : GetParam().offers)
        EXPECT_EQ (thinner.offer (offer.level, 1000 + offer.time), offer.passed) << "at " << offer.time << " ms, level " << offer.level;
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathThinnerCases, ::testing::ValuesIn (thinCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BreathThinner, TheNewestWaitingLevelArrivesWhenTheGapHasPassed)
{
    BreathThinner thinner;
    EXPECT_EQ (thinner.offer (40, 1000), 40);
    EXPECT_EQ (thinner.dueTime(), std::nullopt);

    EXPECT_EQ (thinner.offer (45, 1001), std::nullopt);
    EXPECT_EQ (thinner.offer (47, 1002), std::nullopt);
    EXPECT_EQ (thinner.dueTime(), std::optional<std::uint32_t> (1004));

    EXPECT_EQ (thinner.takeDue (1003), std::nullopt) << "not yet";
    EXPECT_EQ (thinner.takeDue (1004), 47) << "the newest, not the first that waited";
    EXPECT_EQ (thinner.dueTime(), std::nullopt);
    EXPECT_EQ (thinner.takeDue (1010), std::nullopt) << "taken once";

    // The gap counts from the waiting level's delivery.
    EXPECT_EQ (thinner.offer (50, 1006), std::nullopt);
    EXPECT_EQ (thinner.dueTime(), std::optional<std::uint32_t> (1008));

    // A level passed at once drops the waiting one: it is older.
    EXPECT_EQ (thinner.offer (0, 1007), 0);
    EXPECT_EQ (thinner.dueTime(), std::nullopt);
}

TEST (BreathThinner, AResetLetsTheNextLevelPassAtOnce)
{
    BreathThinner thinner;
    EXPECT_EQ (thinner.offer (70, 5000), 70);
    EXPECT_EQ (thinner.offer (72, 5001), std::nullopt);

    thinner.reset();
    EXPECT_EQ (thinner.dueTime(), std::nullopt);
    EXPECT_EQ (thinner.offer (72, 5001), 72);
}

TEST (BreathThinner, TheCounterWrappingAroundChangesNothing)
{
    BreathThinner thinner;
    EXPECT_EQ (thinner.offer (30, 0xfffffffeu), 30);
    EXPECT_EQ (thinner.offer (32, 0xffffffffu), std::nullopt);
    EXPECT_EQ (thinner.dueTime(), std::optional<std::uint32_t> (2u));
    EXPECT_EQ (thinner.takeDue (2u), 32);
}

} // namespace
} // namespace quill
