#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill::test
{
namespace
{

using Kind = NoteDisplay::Kind;

struct NoteDisplayTest : ::testing::Test
{
    Rig rig; // with an output: without one the display shows the no-output message instead
    Instrument& instrument = rig.instrument;

    void setTime (std::uint32_t t) { rig.clock.set (t); }

    void sound (int note, const std::string& name)
    {
        own::sounding (instrument).makeCurrent (note, name);
    }

    void silence() { sound (-1, ""); }
};

TEST_F (NoteDisplayTest, EachChangeOfTheShownNameIsRecordedAndLoggedOnce)
{
    setTime (10'000);
    sound (60, "c3");

    auto shown = instrument.updateNoteDisplay();
    EXPECT_EQ (shown.kind, Kind::note);
    EXPECT_EQ (shown.text, "c3");
    EXPECT_EQ (instrument.display.displayedNoteText(), "c3");
    EXPECT_EQ (instrument.display.lastDisplayChangeTime(), 10'000u);

    setTime (10'200);
    instrument.updateNoteDisplay();
    EXPECT_EQ (instrument.display.lastDisplayChangeTime(), 10'000u) << "same name: no change recorded";

    sound (62, "d3");
    shown = instrument.updateNoteDisplay();
    EXPECT_EQ (shown.text, "d3");
    EXPECT_EQ (instrument.display.lastDisplayChangeTime(), 10'200u);

    instrument.updateNoteDisplay();
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "Updated note display to: c3", "Updated note display to: d3" }));
}

TEST_F (NoteDisplayTest, StoppedNoteLingersForJustUnder500ms)
{
    struct Case { std::uint32_t sinceChange; Kind kind; std::string text; };
    const Case cases[] = {
        { 0,   Kind::note,    "c3" },
        { 499, Kind::note,    "c3" },
        { 500, Kind::nothing, "" },   // recent key activity: no hint yet
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sinceChange);
        Rig r;
        auto& in = r.instrument;
        r.clock.set (50'000);
        own::heldKeys (in).recordKeyActivity (50'000);
        own::sounding (in).makeCurrent (60, "c3");
        in.updateNoteDisplay();

        own::sounding (in).clearCurrentNote();
        r.clock.set (50'000 + c.sinceChange);
        r.log.clear();

        const auto shown = in.updateNoteDisplay();
        EXPECT_EQ (shown.kind, c.kind);
        EXPECT_EQ (shown.text, c.text);
        EXPECT_TRUE (r.log.lines.empty()) << "the afterglow records and logs nothing";
        EXPECT_EQ (in.display.displayedNoteText(), "c3");
    }
}

TEST_F (NoteDisplayTest, AfterglowSurvivesTheCounterWrapping)
{
    own::display (instrument).nameShown ("c3", 0xffff'fff0u);
    own::heldKeys (instrument).recordKeyActivity (0xffff'fff0u);
    setTime (0x10); // 32 ms later

    const auto shown = instrument.updateNoteDisplay();
    EXPECT_EQ (shown.kind, Kind::note);
    EXPECT_EQ (shown.text, "c3");
}

TEST_F (NoteDisplayTest, HeldNoteStaysOnScreenAfterTheKeysAreReleased)
{
    setTime (20'000);
    own::sounding (instrument).noteHold.switchTo (true);
    own::sounding (instrument).noteHold.hold (62, "d3");

    auto shown = instrument.updateNoteDisplay();
    EXPECT_EQ (shown.kind, Kind::note);
    EXPECT_EQ (shown.text, "d3");

    setTime (40'000);
    shown = instrument.updateNoteDisplay();
    EXPECT_EQ (shown.text, "d3");
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Updated note display to held note: d3" });

    // The sounding note takes precedence over the held one.
    sound (64, "e3");
    EXPECT_EQ (instrument.updateNoteDisplay().text, "e3");
    EXPECT_EQ (rig.log.lines.back(), "Updated note display to: e3");
}

TEST_F (NoteDisplayTest, HeldNoteIsNotShownOnceHoldIsOff)
{
    setTime (20'000);
    own::heldKeys (instrument).recordKeyActivity (19'000);
    own::sounding (instrument).noteHold.switchTo (false);
    own::sounding (instrument).noteHold.hold (62, "d3"); // left behind when hold went off with MIDI off

    EXPECT_EQ (instrument.updateNoteDisplay().kind, Kind::nothing);
    EXPECT_TRUE (rig.log.lines.empty());
}

TEST_F (NoteDisplayTest, HintAppearsOnlyAfter5000msWithoutKeyActivity)
{
    struct Case { std::uint32_t sinceKey; Kind kind; };
    const Case cases[] = { { 0, Kind::nothing }, { 5000, Kind::nothing }, { 5001, Kind::hint }, { 60'000, Kind::hint } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sinceKey);
        own::heldKeys (instrument).recordKeyActivity (70'000);
        setTime (70'000 + c.sinceKey);

        const auto shown = instrument.updateNoteDisplay();
        EXPECT_EQ (shown.kind, c.kind);
        EXPECT_EQ (shown.text, c.kind == Kind::hint ? "press keys to play" : "");
    }

    EXPECT_TRUE (rig.log.lines.empty());
}

TEST_F (NoteDisplayTest, FreshInstrumentShowsTheHint)
{
    // The counter runs from system start, so it is normally far past the initial 0.
    const auto shown = instrument.updateNoteDisplay();
    EXPECT_EQ (shown.kind, Kind::hint);
    EXPECT_EQ (shown.text, "press keys to play");
}

} // namespace
} // namespace quill::test
