// The gate's questions asked of the breath's own state and the source chosen, without an
// instrument: when the fingers may strike, when a legato overlaps, whose velocity a note takes,
// what keeping a note for the next breath changes, and what an onset does.

#include "TestSupport.h"

#include "core/breath/BreathGate.h"
#include "core/breath/BreathOnset.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::test
{
namespace
{

struct GateCase
{
    const char* name;
    BreathSource source;
    bool breathing;      ///< a breath rose to the onset (0, then 127 at once: velocity 127)
    bool waitsForKeysUp; ///< a fingering held when breath play ended is still down
    bool gateClosed;
    bool legatoOverlaps;
    bool onsetAwaitedWindow;
    int velocity;        ///< of a queued note, with the slider at 70
};

const GateCase gateCases[] = {
    { "keysPlay", BreathSource::off, false, false, false, false, false, 70 },
    // Keys held across the end of breath play sound nothing until let go.
    { "keysHeldAcrossTheEndOfBreathPlay", BreathSource::off, false, true, true, false, false, 70 },
    // Under breath play the fingers only choose until a breath comes; no onset yet: the softest.
    { "noBreathYet", BreathSource::midi, false, false, true, false, false, BreathState::softestOnsetVelocity },
    { "breathSounds", BreathSource::mic, true, false, false, true, true, 127 },
};

class BreathGateQuestions : public ::testing::TestWithParam<GateCase> {};

TEST_P (BreathGateQuestions, AnswersFromTheBreathAndTheSourceAlone)
{
    const auto& c = GetParam();
    Settings settings;
    settings.velocity = 70;
    settings.breathSource = c.source;

    BreathState state;

    if (c.breathing)
    {
        state.follow (0, 1000);
        ASSERT_EQ (state.follow (127, 1000), BreathState::Edge::onset);
    }

    state.waitForKeysUp (c.waitsForKeysUp);
    state.awaitWindow (true);

    EXPECT_EQ (breath::gateClosed (state, settings), c.gateClosed);
    EXPECT_EQ (breath::legatoOverlaps (state, settings), c.legatoOverlaps);
    EXPECT_EQ (breath::queuedNoteVelocity (state, settings), c.velocity);
    EXPECT_EQ (breath::onsetAwaitedWindow (state, settings), c.onsetAwaitedWindow);
    EXPECT_FALSE (state.onsetWaitsForWindow()) << "asking forgets an onset that waited";
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathGateQuestions, ::testing::ValuesIn (gateCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BreathGate, AClosedGateKeepsTheNoteForTheNextOnsetAndSaysSoOnce)
{
    CapturedLog sink;
    Log log { sink };
    Settings settings;
    settings.breathSource = BreathSource::midi;
    BreathState state;
    ResolverState resolver;
    const KeySet keys { "j", "k" };

    EXPECT_TRUE (breath::keepsNoteForBreath (state, settings, resolver, keys, log, 71));
    EXPECT_TRUE (breath::keepsNoteForBreath (state, settings, resolver, keys, log, 71));
    EXPECT_EQ (state.fingeredNote(), 71);
    EXPECT_EQ (state.fingeredKeys(), keys);
    EXPECT_EQ (resolver.stableFingering(), keys);
    EXPECT_EQ (sink.lines, std::vector<std::string> { "Breath: note 71 waits for breath" });

    // With the breath sounding, the resolver goes on to strike: nothing is kept.
    state.follow (127, 2000);
    EXPECT_FALSE (breath::keepsNoteForBreath (state, settings, resolver, { "j" }, log, 69));
    EXPECT_EQ (state.fingeredNote(), 71);
    EXPECT_EQ (resolver.stableFingering(), keys);
    EXPECT_EQ (sink.lines.size(), 1u);
}

//==============================================================================
struct OnsetCase
{
    const char* name;
    int chosen;          ///< the note the fingers chose (with "j k"), or -1
    int current;         ///< the current note, or -1
    bool noteHoldKeeps;  ///< the note hold is on and holds the current note
    bool midiActive;
    bool noteOnQueued;
    bool keysChanged;    ///< "j" alone is held now
    breath::Onset::Action action;
    int takesOverFrom;
};

using Action = breath::Onset::Action;

const OnsetCase onsetCases[] = {
    { "settledFingeringStrikes", 71, -1, false, true, false, false, Action::strike, -1 },
    { "nothingChosen", -1, -1, false, true, false, false, Action::none, -1 },
    { "aNoteSoundsAlready", 71, 71, false, true, false, false, Action::none, -1 },
    { "midiOff", 71, -1, false, false, false, false, Action::none, -1 },
    { "aNoteOnIsQueued", 71, -1, false, true, true, false, Action::settling, -1 },
    { "theKeysChangedSinceTheyChose", 71, -1, false, true, false, true, Action::settling, -1 },
    // A hold that keeps an older note gives way to the breath's; one that keeps the chosen note
    // has it sounding already.
    { "aHeldOlderNoteGivesWay", 71, 69, true, true, false, false, Action::strike, 69 },
    { "theHeldNoteIsTheChosenOne", 71, 71, true, true, false, false, Action::none, -1 },
};

class BreathOnsetDecides : public ::testing::TestWithParam<OnsetCase> {};

TEST_P (BreathOnsetDecides, FromTheBreathTheNotesAndTheKeys)
{
    const auto& c = GetParam();
    CapturedLog sink;
    MidiDevices devices;
    SoundingNotes sounding { sink, devices };
    Settings settings;
    settings.breathSource = BreathSource::midi;
    settings.midiActive = c.midiActive;

    BreathState state;
    const KeySet chord { "j", "k" };

    if (c.chosen != -1)
        state.chooseNote (c.chosen, chord);

    state.follow (100, 1000); // 0 to 100 at once: velocity 127

    if (c.current != -1)
        sounding.makeCurrent (c.current, "");

    if (c.noteHoldKeeps)
    {
        sounding.noteHold.switchTo (true);
        sounding.noteHold.hold (c.current, "");
    }

    const auto onset = breath::onsetFor (state, settings, sounding, c.noteOnQueued, c.keysChanged ? KeySet { "j" } : chord);

    EXPECT_EQ (onset.action, c.action);
    EXPECT_EQ (onset.takesOverFrom, c.takesOverFrom);

    if (c.action == Action::strike)
    {
        EXPECT_EQ (onset.note, c.chosen);
        EXPECT_EQ (onset.velocity, 127);
    }
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathOnsetDecides, ::testing::ValuesIn (onsetCases),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace quill::test
