// The onset velocity of breath play against a resting level and a sensor's jitter: a breath
// that rests a little above 0 before a tongued attack strikes as hard as one from silence, and
// ±1 or ±2 of jitter on a swell, a hover or a rest moves the velocity by a few steps at most.
// Readings come every 4 ms, changes only, as the breath pipeline hands them on.

#include "BreathRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace quill::test
{
namespace
{

constexpr std::uint32_t readingGapMs = 4;

/** The breath's true level at ms since it started, before the sensor's jitter. */
using Trend = std::function<double (int ms)>;

/** ±amplitude of jitter, the same for every run of a seed. */
struct Jitter
{
    std::uint32_t state;
    int amplitude;

    int next()
    {
        if (amplitude == 0)
            return 0;

        state = state * 1664525u + 1013904223u;
        return static_cast<int> ((state >> 16) % static_cast<std::uint32_t> (2 * amplitude + 1)) - amplitude;
    }
};

/** The readings along the trend, changes only, until the gate opens: the onset velocity (0:
    the gate never opened within maxMs). */
int onsetVelocity (const Trend& trend, Jitter jitter, int maxMs = 25'000)
{
    BreathState state;
    int last = -1;

    for (int t = 0; t <= maxMs; t += (int) readingGapMs)
    {
        const int level = std::clamp ((int) std::lround (trend (t)) + jitter.next(), 0, 127);

        if (level == last)
            continue;

        last = level;

        if (state.follow (level, 1'000'000u + (std::uint32_t) t) == BreathState::Edge::onset)
            return state.onsetVelocity();
    }

    return 0;
}

Trend swell (double levels, double overMs, double from = 0.0, int startMs = 0)
{
    return [=] (int t) { return t < startMs ? from : std::min (127.0, from + levels * (t - startMs) / overMs); };
}

Trend restThen (double restLevel, int restMs, Trend after)
{
    return [=] (int t) { return t < restMs ? restLevel : after (t - restMs); };
}

Trend hover (double level) { return [=] (int t) { return std::min (level, level * t / 300.0); }; }

struct VelocityCase
{
    std::string name;
    Trend trend;
    /** The same breath without the rest (or, for a hover, none): its velocity without jitter is
        the one expected. */
    Trend reference;
    int expected;   ///< the reference's velocity without jitter
    int tolerance;  ///< steps either way, over every jitter of ±0, ±1 and ±2
    int leastJitter = 0; ///< a hover opens the gate only with jitter enough to reach the onset level
};

void PrintTo (const VelocityCase& c, std::ostream* out) { *out << c.name; }

const Trend attack = [] (int) { return 127.0; };

const VelocityCase velocityCases[] = {
    // Tongued attacks: from rest levels 1, 3 and 8 and from silence, in one reading.
    { "attackAfterRestAt1", restThen (1, 3000, attack), attack, 127, 0 },
    { "attackAfterRestAt3", restThen (3, 3000, attack), attack, 127, 0 },
    { "attackAfterRestAt8", restThen (8, 3000, attack), attack, 127, 0 },
    { "attackAfterAShortRestAt1", restThen (1, 300, attack), attack, 127, 0 },
    { "attackTo20AfterRestAt1", restThen (1, 3000, [] (int) { return 20.0; }), [] (int) { return 20.0; }, 127, 0 },
    // Swells: 12 levels over half a second, 2 s, 10 s; from a rest at 1 and 3.
    { "swellOverHalfASecond", swell (12, 500), swell (12, 500), 41, 0 },
    { "swellOver2s", swell (12, 2000), swell (12, 2000), 40, 0 },
    { "swellOver10s", swell (12, 10'000), swell (12, 10'000), 40, 0 },
    { "swellAfterRestAt3", restThen (3, 3000, swell (9, 500, 3)), swell (12, 500), 41, 1 },
    { "quickerSwellAfterRestAt1", restThen (1, 3000, swell (11, 100, 1)), swell (12, 100), 44, 3 },
    // Hovering just below the onset level until the jitter carries it over: as soft as a swell.
    { "hoverAt10", hover (10), swell (12, 500), 41, 1, 2 },
    { "hoverAt11", hover (11), swell (12, 500), 41, 1, 1 },
    // A rise of 0.3 levels a ms, reaching the onset level in 40 ms: ±2 over 12 levels is a
    // third of the rise, and moves it by up to 8 steps.
    { "riseAfterRestAt1", restThen (1, 3000, swell (0.3, 1, 1)), swell (0.3, 1), 50, 8 },
};

class BreathOnsetVelocity : public ::testing::TestWithParam<VelocityCase> {};

TEST_P (BreathOnsetVelocity, RestAndJitterMoveItAFewStepsAtMost)
{
    const auto& c = GetParam();
    ASSERT_EQ (onsetVelocity (c.reference, { 1, 0 }), c.expected);

    for (int amplitude = c.leastJitter; amplitude <= 2; ++amplitude)
    {
        for (std::uint32_t seed = 1; seed <= 200; ++seed)
        {
            const auto velocity = onsetVelocity (c.trend, { seed, amplitude });
            ASSERT_NEAR (velocity, c.expected, c.tolerance) << "jitter ±" << amplitude << ", seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathOnsetVelocity, ::testing::ValuesIn (velocityCases),
                          [] (const auto& info) { return info.param.name; });

//==============================================================================
// The exact wire of such onsets, d held: the marked reading opens the gate.

struct OnsetWireCase
{
    std::string name;
    int latency;
    std::vector<int> before;  ///< readings every 4 ms before the marked one, changes only
    int restMs;               ///< after the readings, nothing for so long
    int onsetReading;
    std::string noteOn;

    friend void PrintTo (const OnsetWireCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<OnsetWireCase> onsetWireCases()
{
    std::vector<OnsetWireCase> cases;

    for (int latency : { 10, 30, 50 })
    {
        const auto at = [latency] (std::string name) { return name + "_latency" + std::to_string (latency); };
        // 1 for 3 s, then 127 in one reading: a tongued attack.
        cases.push_back ({ at ("restAt1ThenAttack"), latency, { 1 }, 3000, 127, "90 48 7f" });
        // The same rest jittering by ±2 (0 to 3).
        cases.push_back ({ at ("jitteringRestThenAttack"), latency, { 1, 3, 0, 2, 1, 3, 2, 0, 1, 3 }, 3000, 127, "90 48 7f" });
        // A swell of 12 levels over half a second with ±2 of jitter on it, the last reading
        // below the onset level a dip: 41, as without.
        cases.push_back ({ at ("swellWithJitter"), latency,
                           { 1, 0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 5, 4, 5, 6, 5, 7, 6, 7, 8, 7, 8, 9, 8, 10, 9, 10, 11, 9 }, 0, 12, "90 48 29" });
        // Hovering at 10 with ±2 of jitter, until a reading of 12: 41.
        cases.push_back ({ at ("hoverWithJitter"), latency,
                           { 2, 4, 6, 8, 10, 9, 11, 8, 10, 9, 11, 10, 8, 9, 11, 10, 9, 8, 10, 11, 9 }, 0, 12, "90 48 29" });
    }

    return cases;
}

class BreathOnsetWire : public ::testing::TestWithParam<OnsetWireCase> {};

TEST_P (BreathOnsetWire, StrikesAtTheRisesVelocity)
{
    const auto& c = GetParam();
    BreathRig rig (c.latency);
    rig.press ("d"); rig.advance (200);

    for (int level : c.before)
    {
        rig.breathe (level);
        rig.advance (c.restMs > 0 ? 4 : 17);
    }

    rig.advance ((std::uint32_t) c.restMs);
    const auto mark = rig.clock.nowMs();
    rig.breathe (c.onsetReading); rig.advance (100);
    rig.breathe (0); rig.advance (100);
    rig.releaseAll(); rig.advance (400);

    char controller[9];
    std::snprintf (controller, sizeof (controller), "b0 02 %02x", c.onsetReading);
    EXPECT_EQ (wireFrom (rig, mark), (std::vector<TimedMessage> {
        { 0, controller }, { 0, "80 48 00" }, { 0, c.noteOn }, { 100, "b0 02 00" }, { 100, "80 48 40" } })) << rig.wire.dump();
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathOnsetWire, ::testing::ValuesIn (onsetWireCases()),
                          [] (const auto& info) { return info.param.name; });

} // namespace
} // namespace quill::test
