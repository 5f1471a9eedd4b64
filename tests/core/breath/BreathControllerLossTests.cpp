// A breath controller that stops reaching the instrument while its device stays (a patchbay took
// its connection away): the pipeline counts the breath source as lost, and what the controller
// sends once it is heard again is news, even the value it sent last before.

#include "BreathRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

bool logged (const Rig& rig, const std::string& line)
{
    return std::find (rig.log.lines.begin(), rig.log.lines.end(), line) != rig.log.lines.end();
}

struct LossCase
{
    const char* name;
    BreathSource source;
    int before;                           ///< the controller's last value before the loss
    int after;                            ///< its first value once heard again
    std::vector<TimedMessage> wire;       ///< from the loss on (100 ms later the value after)
    bool lostLine;
};

const LossCase lossCases[] = {
    // Mid-note: the note and the controller end at once; the same value heard again strikes anew.
    { "midNoteTheSameValueAgain", BreathSource::midi, 100, 100,
      { { 0, "80 48 40" }, { 0, "b0 02 00" }, { 100, "b0 02 64" }, { 100, "80 48 00" }, { 100, "90 48 7f" } }, true },
    { "midNoteAnotherValue", BreathSource::midi, 100, 60,
      { { 0, "80 48 40" }, { 0, "b0 02 00" }, { 100, "b0 02 3c" }, { 100, "80 48 00" }, { 100, "90 48 7f" } }, true },
    // No breath when it goes: nothing sounded, nothing to end; a 0 heard again is no news.
    { "withoutBreath", BreathSource::midi, 0, 0, {}, true },
    // Under the microphone a controller's connection is no breath: nothing changes.
    { "underTheMicrophone", BreathSource::mic, 100, 100, {}, false },
};

class BreathControllerLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P (BreathControllerLoss, EndsWhatTheBreathSoundedAndHearsTheControllerAfresh)
{
    const auto& c = GetParam();
    Rig rig;
    rig.instrument.setBreathSource (c.source);
    auto& pipeline = rig.instrument.breathPipeline();

    rig.press ("d");
    rig.advance (200);
    pipeline.controllerValue (c.before);
    rig.advance (100);
    const auto mark = rig.clock.nowMs();

    pipeline.controllerLost();
    EXPECT_EQ (pipeline.dueTime(), std::nullopt);
    rig.advance (100);
    pipeline.controllerValue (c.after);
    rig.advance (300);

    EXPECT_EQ (wireFrom (rig, mark), c.wire);
    EXPECT_EQ (logged (rig, "Breath source lost: breath play stopped"), c.lostLine);
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathControllerLoss, ::testing::ValuesIn (lossCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BreathControllerLoss, AValuePostedBeforeTheLossIsNotTakenAfterIt)
{
    Rig rig;
    rig.instrument.setBreathSource (BreathSource::midi);
    rig.press ("d");
    rig.advance (200);
    auto& pipeline = rig.instrument.breathPipeline();

    // The MIDI thread posted a breath; the connection went before the message thread took it.
    pipeline.controllerMailbox()->post (90);
    pipeline.controllerLost();
    pipeline.controllerValuesWaiting();
    rig.advance (300);

    EXPECT_EQ (rig.instrument.breath.level(), 0);
    EXPECT_EQ (rig.wire.messages.size(), 0u);
}

} // namespace
} // namespace quill::test
