// The breath's way into the instrument on the virtual clock: a level the instrument has is no news, a
// level that must wait for the thinning's gap arrives when due on the instrument's own timer,
// and that timer's wakes for the breath leave the scheduler's ticks where they were.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

/** The wire from the mark on, as hex at ms from the mark; controllers or notes only. */
std::vector<TimedMessage> wireFrom (const Rig& rig, std::uint32_t mark, bool controllers)
{
    std::vector<TimedMessage> wire;

    for (const auto& m : rig.wire.messages)
        if (static_cast<std::int32_t> (m.time - mark) >= 0 && m.message.isController() == controllers)
            wire.push_back ({ static_cast<std::int32_t> (m.time - mark), toHex (m.message) });

    return wire;
}

struct PipelineRig : Rig
{
    explicit PipelineRig (BreathSource source = BreathSource::midi)
    {
        instrument.setBreathSource (source);
        wire.clear();
    }

    BreathPipeline& breath() { return instrument.breathPipeline(); }
};

//==============================================================================
// The controller values a breath controller sends, one every ms unless a step waits longer.

struct Feed
{
    std::uint32_t afterMs; ///< from the previous value
    int value;
};

struct ThinningCase
{
    const char* name;
    std::vector<Feed> feed;
    std::vector<TimedMessage> controllers; ///< on the wire, from the first value
};

const ThinningCase thinningCases[] = {
    // Above the onset level and below the gap: the newest waiting value goes out when the gap
    // has passed, with no key held and the scheduler never started.
    { "newestWaitingValueArrivesWhenDue", { { 0, 40 }, { 1, 45 }, { 1, 47 } },
      { { 0, "b0 02 28" }, { 4, "b0 02 2f" } } },
    // A value the controller repeats is no news: nothing goes out for it, though it takes its
    // turn in the thinning like any other.
    { "repeatsAreNoNews", { { 0, 40 }, { 1, 40 }, { 1, 40 }, { 3, 41 } },
      { { 0, "b0 02 28" }, { 8, "b0 02 29" } } },
    // The first value of a controller goes out, even a 0: the synth learns where it starts.
    { "firstZeroGoesOut", { { 0, 0 }, { 1, 0 }, { 10, 0 } },
      { { 0, "b0 02 00" } } },
    // Back to the level last passed while another waits: nothing new goes out.
    { "backToThePassedLevelWhileWaiting", { { 0, 40 }, { 1, 41 }, { 1, 40 } },
      { { 0, "b0 02 28" } } },
    // A crossing of the release level passes at once and drops the waiting value.
    { "releaseCrossingDropsTheWaitingValue", { { 0, 40 }, { 1, 45 }, { 1, 3 } },
      { { 0, "b0 02 28" }, { 2, "b0 02 03" } } },
};

class BreathThinningOnTheClock : public ::testing::TestWithParam<ThinningCase> {};

TEST_P (BreathThinningOnTheClock, ControllerValuesReachTheWireThinned)
{
    PipelineRig rig;
    const auto mark = rig.clock.nowMs();

    for (const auto& step : GetParam().feed)
    {
        rig.advance (step.afterMs);
        rig.breath().controllerValue (step.value);
    }

    rig.advance (100);
    EXPECT_EQ (wireFrom (rig, mark, true), GetParam().controllers);
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathThinningOnTheClock, ::testing::ValuesIn (thinningCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BreathPipeline, EachSourceIsHeardOnlyWhileItIsChosen)
{
    PipelineRig rig (BreathSource::mic);
    rig.breath().controllerValue (40);
    rig.advance (10);
    EXPECT_EQ (rig.instrument.breath.level(), 0) << "a controller under the microphone";

    rig.breath().microphoneLevel (40);
    EXPECT_EQ (rig.instrument.breath.level(), 40);

    rig.instrument.setBreathSource (BreathSource::midi);
    rig.breath().microphoneLevel (50);
    rig.advance (10);
    EXPECT_EQ (rig.instrument.breath.level(), 0) << "the microphone under a controller";
}

TEST (BreathPipeline, ChangingTheSourceDropsTheWaitingLevel)
{
    PipelineRig rig;
    const auto mark = rig.clock.nowMs();
    rig.breath().controllerValue (40);
    rig.advance (1);
    rig.breath().controllerValue (45);
    rig.advance (1);
    rig.instrument.setBreathSource (BreathSource::off);
    rig.advance (100);

    EXPECT_EQ (wireFrom (rig, mark, true), (std::vector<TimedMessage> { { 0, "b0 02 28" }, { 2, "b0 02 00" } }));
    EXPECT_EQ (rig.breath().dueTime(), std::nullopt);
}

TEST (BreathPipeline, TheMidiThreadsValuesAreTakenNewestFirstOnTheMessageThread)
{
    PipelineRig rig;
    auto& mailbox = *rig.breath().controllerMailbox();
    EXPECT_TRUE (mailbox.post (30)) << "the first wakes the message thread";
    EXPECT_FALSE (mailbox.post (35)) << "it is already due to look";

    rig.breath().controllerValuesWaiting();
    EXPECT_EQ (rig.instrument.breath.level(), 35);
    rig.breath().controllerValuesWaiting();
    EXPECT_EQ (rig.instrument.breath.level(), 35);
}

//==============================================================================
// A breath controller's values as the MIDI thread posts them: once a level has passed, a value
// that could only wait for the thinning's gap wakes no one and is taken when the gap ends; 0 and
// a crossing of the onset or release level wake the message thread at once. The wire is the one
// the same values give when each is heard as it comes.

struct PostCase
{
    const char* name;
    std::vector<Feed> feed;
    int wakes; ///< of the message thread, for the whole feed
};

std::vector<Feed> longTone (int values)
{
    // One value a ms, a vibrato of +-3 around 60.
    std::vector<Feed> feed;

    for (int i = 0; i < values; ++i)
        feed.push_back ({ i == 0 ? 0u : 1u, 60 + (i % 7) - 3 });

    return feed;
}

const PostCase postCases[] = {
    // 40 values in 40 ms: one wake, for the first; the rest are taken at the ends of the gaps.
    { "longToneWakesOnce", longTone (40), 1 },
    { "releaseCrossingWhileWaitingWakes", { { 0, 40 }, { 1, 45 }, { 1, 46 }, { 1, 3 } }, 2 },
    { "zeroWhileWaitingWakes", { { 0, 40 }, { 1, 45 }, { 1, 0 } }, 2 },
    { "onsetCrossingWhileWaitingWakes", { { 0, 8 }, { 1, 9 }, { 1, 10 }, { 1, 30 }, { 1, 31 } }, 2 },
    // A gap's end without a value ends the looking: the next value wakes and passes at once.
    { "valuesAfterTheGapWake", { { 0, 40 }, { 5, 41 }, { 5, 42 }, { 5, 43 } }, 4 },
};

class BreathControllerPosts : public ::testing::TestWithParam<PostCase> {};

TEST_P (BreathControllerPosts, WakeTheMessageThreadOnlyForWhatCannotWait)
{
    // posted: each value through the mailbox, the message thread taking it when woken; heard:
    // each value handed to the pipeline as it comes.
    auto play = [&] (bool posted, int& wakes)
    {
        auto rig = std::make_unique<PipelineRig>();
        rig->press ("d");
        rig->advance (200);
        const auto mark = rig->clock.nowMs();
        auto& mailbox = *rig->breath().controllerMailbox();

        for (const auto& step : GetParam().feed)
        {
            rig->advance (step.afterMs);

            if (! posted)
                rig->breath().controllerValue (step.value);
            else if (mailbox.post (step.value))
            {
                ++wakes;
                rig->breath().controllerValuesWaiting();
            }
        }

        rig->advance (100);
        return std::make_pair (std::move (rig), mark);
    };

    int wakes = 0, unused = 0;
    const auto [viaPosts, postsMark] = play (true, wakes);
    const auto [heard, heardMark] = play (false, unused);

    EXPECT_EQ (wireFrom (*viaPosts, postsMark, true), wireFrom (*heard, heardMark, true));
    EXPECT_EQ (wireFrom (*viaPosts, postsMark, false), wireFrom (*heard, heardMark, false));
    EXPECT_EQ (viaPosts->log.lines, heard->log.lines);
    EXPECT_EQ (wakes, GetParam().wakes);
    EXPECT_EQ (viaPosts->breath().controllerMailbox()->take(), -1) << "nothing left behind";
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathControllerPosts, ::testing::ValuesIn (postCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BreathControllerPosts, AChangeOfSourceEndsTheQuietRange)
{
    PipelineRig rig;
    auto& mailbox = *rig.breath().controllerMailbox();
    rig.breath().controllerValue (40);
    rig.advance (1);
    rig.breath().controllerValue (45);
    EXPECT_FALSE (mailbox.post (46)) << "waits with the waiting level";

    rig.instrument.setBreathSource (BreathSource::off);
    mailbox.take();
    EXPECT_TRUE (mailbox.post (47)) << "no level waits under another source";
}

/** Blocks of a JACK period, as the audio thread gives them: the room's hiss, or a breath. */
std::vector<float> block (float peak, std::uint32_t& noise)
{
    std::vector<float> samples (64);

    for (auto& sample : samples)
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        sample = peak * (float) ((double) noise / 2147483647.5 - 1.0);
    }

    return samples;
}

TEST (BreathPipeline, TheMicrophonesLevelsCrossByItsMailboxAndItsSilenceEndsTheBreath)
{
    PipelineRig rig (BreathSource::mic);
    auto& microphone = rig.breath().microphone();
    microphone.setSensitivity (0);
    microphone.startListening (48000.0);
    std::uint32_t noise = 0x12345678u;

    // 0.45 s of hiss: the floor is measured, the level stays 0, nothing is posted.
    for (int i = 0; i < 340; ++i)
        ASSERT_FALSE (microphone.hear (block (0.0003f, noise).data(), 64));

    // A breath: the first changed level wakes the message thread; the next find it due to look.
    int wakes = 0;

    for (int i = 0; i < 20; ++i)
        wakes += microphone.hear (block (0.3f, noise).data(), 64) ? 1 : 0;

    EXPECT_EQ (wakes, 1);
    rig.breath().microphoneLevelsWaiting();
    EXPECT_GT (rig.instrument.breath.level(), 60) << "the newest level, not the first";
    EXPECT_EQ (microphone.takeLevel(), -1) << "taken once";

    rig.breath().microphoneSilent();
    EXPECT_EQ (rig.instrument.breath.level(), 0);

    // Listening again (another rate) keeps the sensitivity and drops what was not taken.
    microphone.hear (block (0.0f, noise).data(), 64);
    microphone.startListening (44100.0);
    EXPECT_EQ (microphone.sensitivity(), 0);
    EXPECT_EQ (microphone.takeLevel(), -1);
}

//==============================================================================
// The timer's wakes for the breath run no tick: every note keeps the time it has when the
// waiting level arrives by itself at its due time, whatever the keys do meanwhile.

struct KeyStep
{
    std::uint32_t atMs; ///< from the mark
    std::function<void (PipelineRig&)> act;
};

struct TickCase
{
    const char* name;
    int latency;
    std::vector<KeyStep> keys; ///< what the fingers do while a breath level waits, and after
};

const TickCase tickCases[] = {
    { "settledChordHeld", 30, {} },
    { "chordChangesWhileALevelWaits", 30, { { 2, [] (PipelineRig& r) { r.press ("f"); } }, { 3, [] (PipelineRig& r) { r.release ("f"); } } } },
    { "keysLetGoWhileALevelWaits", 30, { { 2, [] (PipelineRig& r) { r.releaseAll(); } } } },
    { "keysLetGoAtTheDueTime", 30, { { 4, [] (PipelineRig& r) { r.releaseAll(); } } } },
    { "highLatency", 50, { { 3, [] (PipelineRig& r) { r.releaseAll(); } } } },
};

class BreathWakes : public ::testing::TestWithParam<TickCase> {};

TEST_P (BreathWakes, LeaveTheTicksWhereTheyWere)
{
    // waited: the breath's second value comes 1 ms after the first and waits for its gap;
    // direct: it comes at its due time. Both make the same notes and the same log.
    auto play = [&] (bool waited)
    {
        auto rig = std::make_unique<PipelineRig>();
        rig->instrument.settings.latencyMs = GetParam().latency;
        rig->press ("d");
        rig->advance (200);
        rig->breath().controllerValue (40);
        rig->advance (10);
        const auto mark = rig->clock.nowMs();
        rig->breath().controllerValue (50);

        auto steps = GetParam().keys;
        steps.push_back ({ waited ? 1u : 4u, [] (PipelineRig& r) { r.breath().controllerValue (55); } });
        std::stable_sort (steps.begin(), steps.end(), [] (const auto& a, const auto& b) { return a.atMs < b.atMs; });

        for (const auto& step : steps)
        {
            rig->advance (mark + step.atMs - rig->clock.nowMs());
            step.act (*rig);
        }

        rig->advance (1000);
        return std::make_pair (std::move (rig), mark);
    };

    const auto [waited, waitedMark] = play (true);
    const auto [direct, directMark] = play (false);

    EXPECT_EQ (wireFrom (*waited, waitedMark, true), (std::vector<TimedMessage> { { 0, "b0 02 32" }, { 4, "b0 02 37" } }));
    EXPECT_EQ (wireFrom (*waited, waitedMark, false), wireFrom (*direct, directMark, false));
    EXPECT_EQ (waited->log.lines, direct->log.lines);
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathWakes, ::testing::ValuesIn (tickCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BreathWakes, AWakeLateForBothTheLevelAndATickRunsTheTickAtOnce)
{
    // The keys are let go under the breath: their safety releases are due 90 ms on, and the
    // timer wakes earlier only for a waiting breath level. The machine stalls past both: the one
    // late wake hands on the level and runs the tick, as a late tick without breath would have.
    auto play = [] (bool levelWaits)
    {
        auto rig = std::make_unique<PipelineRig>();
        rig->press ("d");
        rig->advance (200);
        rig->breath().controllerValue (40);
        rig->advance (50);
        const auto mark = rig->clock.nowMs();
        rig->releaseAll();
        rig->advance (85);
        rig->breath().controllerValue (50);
        rig->advance (1);

        if (levelWaits)
            rig->breath().controllerValue (55);

        rig->stall (10);
        rig->advance (500);
        return std::make_pair (std::move (rig), mark);
    };

    const auto [waited, waitedMark] = play (true);
    const auto [alone, aloneMark] = play (false);

    EXPECT_EQ (wireFrom (*waited, waitedMark, true), (std::vector<TimedMessage> { { 85, "b0 02 32" }, { 96, "b0 02 37" } }));
    EXPECT_EQ (wireFrom (*alone, aloneMark, false),
               (std::vector<TimedMessage> { { 0, "80 48 40" }, { 1, "80 48 40" }, { 96, "80 48 40" }, { 96, "80 48 40" } }));
    EXPECT_EQ (wireFrom (*waited, waitedMark, false), wireFrom (*alone, aloneMark, false));
    EXPECT_EQ (waited->log.lines, alone->log.lines);
}

} // namespace
} // namespace quill::test
