// The instrument's clock in the app: JUCE's millisecond counter, held at a key event's arrival
// while the key handlers run, never read earlier than a reading already given.

#include "shell/main_component/JuceClock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

TEST (JuceClock, AHoldGivesTheHeldReadingUntilItEndsThenTheCounterAgain)
{
    quill::JuceClock clock;
    const auto before = juce::Time::getMillisecondCounter();
    const auto first = clock.nowMs();
    EXPECT_LT (first - before, 1000u);

    {
        const quill::JuceClock::Hold outer (clock, first + 40);
        EXPECT_EQ (clock.nowMs(), first + 40);

        {
            const quill::JuceClock::Hold inner (clock, first + 50);
            EXPECT_EQ (clock.nowMs(), first + 50);
        }

        // Ending the inner hold goes back to the outer one, but the clock never runs backwards.
        EXPECT_EQ (clock.nowMs(), first + 50);
    }

    // Let go, the clock reads the counter again, and still not earlier than it already said.
    const auto counterBefore = juce::Time::getMillisecondCounter();
    const auto after = clock.nowMs();
    const auto counterAfter = juce::Time::getMillisecondCounter();
    EXPECT_GE (after, first + 50);
    EXPECT_GE (after, counterBefore);
    EXPECT_LE (after, std::max (first + 50, counterAfter));
}

TEST (JuceClock, AHoldEarlierThanAReadingAlreadyGivenReadsAsThatReading)
{
    // A key event's arrival can never be earlier than what the instrument read before it was
    // handled; should a stale time reach the clock, it must not turn the instrument's time back.
    quill::JuceClock clock;
    const auto now = clock.nowMs();
    const quill::JuceClock::Hold stale (clock, now - 500);
    EXPECT_EQ (clock.nowMs(), now);
}

} // namespace
