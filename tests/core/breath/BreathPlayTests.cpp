// Breath play on the virtual clock: the held fingering chooses the note, the breath starts and
// ends it. Times in the wires are ms from the marked moment; latency 30 ms unless said.
// d plays 72 (0x48), d f plays 69 (0x45); the velocity slider stands at 70 (0x46).

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

/** Every message on the wire from the mark on (controllers too), as hex at ms from the mark. */
std::vector<TimedMessage> wireFrom (const Rig& rig, std::uint32_t mark)
{
    std::vector<TimedMessage> wire;

    for (const auto& m : rig.wire.messages)
        if (static_cast<std::int32_t> (m.time - mark) >= 0)
            wire.push_back ({ static_cast<std::int32_t> (m.time - mark), toHex (m.message) });

    return wire;
}

std::vector<TimedMessage> notesOnly (const std::vector<TimedMessage>& wire)
{
    std::vector<TimedMessage> notes;

    for (const auto& m : wire)
        if (m.hex[0] == '8' || m.hex[0] == '9')
            notes.push_back (m);

    return notes;
}

/** Nothing sounds on the wire: every note-on has its note-off, or a controller reset came after. */
bool wireSilent (const Rig& rig)
{
    std::set<int> notes;

    for (const auto& m : rig.wire.messages)
    {
        if (m.message.isNoteOn())
            notes.insert (m.message.data1());
        else if (m.message.isNoteOff())
            notes.erase (m.message.data1());
        else if (m.message.isController() && (m.message.data1() == 123 || m.message.data1() == 120))
            notes.clear();
    }

    return notes.empty();
}

int noteOnCount (const Rig& rig)
{
    int count = 0;

    for (const auto& m : rig.wire.messages)
        count += m.message.isNoteOn() ? 1 : 0;

    return count;
}

/** A rig with an output and breath from a breath controller. */
struct BreathRig : Rig
{
    BreathRig()
    {
        instrument.setBreathSource (BreathSource::midi);
        wire.clear();
    }

    void breathe (int level) { instrument.breathChanged (level); }
};

//==============================================================================
// Exact wires where the rule shows.

struct WireCase
{
    const char* name;
    /** Plays the scenario; returns the mark. */
    std::function<std::uint32_t (BreathRig&)> play;
    std::vector<TimedMessage> expected;
};

const WireCase wireCases[] = {
    // The fingers settle first; the breath arrives in one reading: the note starts at once,
    // at full velocity, after the controller. The breath stops with the keys still held.
    { "onsetOnSettledFingering", [] (BreathRig& r) {
        r.press ("d"); r.advance (200);
        const auto mark = r.clock.nowMs();
        r.breathe (20); r.advance (100);
        r.breathe (0); r.advance (200);
        r.releaseAll(); r.advance (400);
        return mark; },
      { { 0, "b0 02 14" }, { 0, "80 48 00" }, { 0, "90 48 7f" }, { 100, "b0 02 00" }, { 100, "80 48 40" } } },

    // A slow rise: the climb from 0 starts with the reading of 2 and reaches 12 10 ms later,
    // 12 levels over 11 ms: velocity 40 + 30 * 12 / 11 = 73 (0x49).
    { "slowRiseGivesSofterOnset", [] (BreathRig& r) {
        r.press ("d"); r.advance (200);
        for (int level = 2; level < 12; ++level) { r.breathe (level); r.advance (1); }
        const auto mark = r.clock.nowMs();
        r.breathe (12); r.advance (50);
        r.releaseAll(); r.advance (400);
        return mark; },
      { { 0, "b0 02 0c" }, { 0, "80 48 00" }, { 0, "90 48 49" },
        // The keys let go under the breath: the keys' own release and its safety releases.
        { 50, "80 48 40" }, { 51, "80 48 40" }, { 141, "80 48 40" }, { 141, "80 48 40" } } },

    // Released with the keys held, the breath starts the same note again at once: nothing sounds
    // in between, though the fingering is re-decided all the while.
    { "releaseWithKeysHeldThenReonset", [] (BreathRig& r) {
        r.press ("d"); r.advance (200);
        r.breathe (40); r.advance (100);
        const auto mark = r.clock.nowMs();
        r.breathe (3); r.advance (300);
        r.breathe (40); r.advance (100);
        r.breathe (0); r.advance (100);
        r.releaseAll(); r.advance (400);
        return mark; },
      { { 0, "b0 02 03" }, { 0, "80 48 40" }, { 300, "b0 02 28" }, { 300, "80 48 00" }, { 300, "90 48 7f" },
        { 400, "b0 02 00" }, { 400, "80 48 40" } } },

    // The hold takes the note when the breath stops, keeps it after the keys are let go, and
    // ends it when switched off.
    { "holdKeepsNoteAfterBreath", [] (BreathRig& r) {
        r.panel.setToggleState (Toggle::hold, true); r.instrument.onHoldToggleClicked (true);
        r.press ("d"); r.advance (200);
        const auto mark = r.clock.nowMs();
        r.breathe (40); r.advance (100);
        r.breathe (0); r.advance (100);
        r.releaseAll(); r.advance (500);
        r.panel.setToggleState (Toggle::hold, false); r.instrument.onHoldToggleClicked (false);
        r.advance (400);
        return mark; },
      { { 0, "b0 02 28" }, { 0, "80 48 00" }, { 0, "90 48 7f" }, { 100, "b0 02 00" }, { 700, "80 48 40" } } },

    // The source goes away mid-note: the note and the controller end at once, and the fingering
    // still held stays silent.
    { "sourceLostMidNote", [] (BreathRig& r) {
        r.press ("d"); r.advance (200);
        r.breathe (40); r.advance (100);
        const auto mark = r.clock.nowMs();
        r.instrument.breathSourceLost(); r.advance (500);
        r.releaseAll(); r.advance (400);
        return mark; },
      { { 0, "80 48 40" }, { 0, "b0 02 00" } } },

    // The controller reading 0 and then the host switching the source off: keys held across the
    // switch sound nothing until let go; pressed anew, they play as keys do.
    { "breathZeroThenSourceOff", [] (BreathRig& r) {
        r.press ("d"); r.advance (200);
        r.breathe (40); r.advance (100);
        const auto mark = r.clock.nowMs();
        r.breathe (0); r.instrument.setBreathSource (BreathSource::off); r.advance (500);
        r.releaseAll(); r.advance (100);
        r.press ("d"); r.advance (200);
        r.releaseAll(); r.advance (400);
        return mark; },
      { { 0, "b0 02 00" }, { 0, "80 48 40" },
        // d pressed anew at 600: two latencies on, as keys play.
        { 660, "80 48 00" }, { 660, "90 48 46" }, { 800, "80 48 40" }, { 802, "80 48 40" }, { 892, "80 48 40" }, { 892, "80 48 40" } } },
};

class BreathWires : public ::testing::TestWithParam<WireCase> {};

TEST_P (BreathWires, MatchTheRule)
{
    BreathRig rig;
    const auto mark = GetParam().play (rig);
    EXPECT_EQ (wireFrom (rig, mark), GetParam().expected) << rig.wire.dump();
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathWires, ::testing::ValuesIn (wireCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Who keeps a note under breath: the breath sounds the fingering held, a hold keeps only the
// note it holds, and the keys alone keep nothing. Each case at every latency, exact wire.

using WireAt = std::function<std::vector<TimedMessage> (int latency)>;

struct OwnerCase
{
    const char* name;
    /** Plays the scenario at this latency (already set); returns the mark. */
    std::function<std::uint32_t (BreathRig&, int latency)> play;
    WireAt expected;
};

void switchHold (BreathRig& r, bool on)
{
    r.panel.setToggleState (Toggle::hold, on);
    r.instrument.onHoldToggleClicked (on);
}

void tapQ (BreathRig& r)
{
    r.press ("q");
    r.release ("q");
}

/** d sounding under breath, then one way of holding it: the switch, the right arrow, or Q. */
enum class HoldWay { holdSwitch, arrows, q };

void holdUnderBreath (BreathRig& r, HoldWay way)
{
    if (way == HoldWay::holdSwitch)
        switchHold (r, true);
    else if (way == HoldWay::arrows)
        r.pressArrow (KeyCodes::rightKey);

    r.press ("d"); r.advance (200);
    r.breathe (40); r.advance (100);

    if (way == HoldWay::q)
        tapQ (r);
}

void letGoOfHold (BreathRig& r, HoldWay way)
{
    if (way == HoldWay::holdSwitch)
        switchHold (r, false);
    else if (way == HoldWay::arrows)
        r.pressArrow (KeyCodes::leftKey);
    else
        tapQ (r);
}

/** Three ways the pitch moves under the same keys: the key list, key 8, the octave key 3. */
enum class PitchMove { keyList, key8, octaveKey3, ebSwitch };

void movePitch (BreathRig& r, PitchMove move)
{
    switch (move)
    {
        case PitchMove::keyList: r.instrument.onKeyListChanged (Transposition (2), "D"); break;
        case PitchMove::key8: r.press ("8"); r.release ("8"); break;
        case PitchMove::octaveKey3: r.press ("3"); break;
        case PitchMove::ebSwitch: r.instrument.onAltoToggleClicked (true); break;
    }
}

OwnerCase holdSwitchedOffWithoutBreath (const char* name, HoldWay way)
{
    // The hold keeps 72 after the breath stops; switched off with d still down and no breath,
    // the note ends at once: the keys held sound nothing. Letting the keys go sends nothing more.
    return { name, [way] (BreathRig& r, int) {
                 holdUnderBreath (r, way);
                 r.breathe (0); r.advance (100);
                 const auto mark = r.clock.nowMs();
                 letGoOfHold (r, way); r.advance (300);
                 r.releaseAll(); r.advance (400);
                 return mark; },
             [] (int) { return std::vector<TimedMessage> { { 0, "80 48 40" } }; } };
}

OwnerCase staleQHold (const char* name, PitchMove move, const char* newNote, bool sourceLost)
{
    // Q holds 72; the pitch moves and the new note sounds under the breath. The Q hold never held
    // that note: when the breath stops (or its source goes), it ends at once.
    return { name, [move, sourceLost] (BreathRig& r, int) {
                 r.press ("d"); r.advance (200);
                 r.breathe (40); r.advance (100);
                 tapQ (r); r.advance (100);
                 movePitch (r, move); r.advance (300);
                 const auto mark = r.clock.nowMs();

                 if (sourceLost)
                     r.instrument.breathSourceLost();
                 else
                     r.breathe (0);

                 r.advance (300);
                 r.releaseAll(); r.advance (400);
                 return mark; },
             [newNote, sourceLost] (int) {
                 const std::string off = std::string ("80 ") + newNote + " 40";
                 return sourceLost ? std::vector<TimedMessage> { { 0, off }, { 0, "b0 02 00" } }
                                   : std::vector<TimedMessage> { { 0, "b0 02 00" }, { 0, off } }; } };
}

OwnerCase onsetUnderHoldOfOlderNote (const char* name, HoldWay way, bool heldOn)
{
    // A hold keeps 72 without breath; the fingers move to d f (69) and settle; the breath starts
    // 69 at once at the breath's velocity, in place of the held note. The note hold moves on to
    // 69 and keeps it after the breath and the keys until switched off; a new note ends the Q
    // hold, so the breath ends 69 (and Q pressed again later sends nothing).
    return { name, [way] (BreathRig& r, int) {
                 holdUnderBreath (r, way);
                 r.breathe (0); r.advance (100);
                 r.press ("f"); r.advance (200);
                 const auto mark = r.clock.nowMs();
                 r.breathe (40); r.advance (200);
                 r.breathe (0); r.advance (100);
                 r.releaseAll(); r.advance (400);
                 letGoOfHold (r, way); r.advance (100);
                 return mark; },
             [heldOn] (int) {
                 std::vector<TimedMessage> wire { { 0, "b0 02 28" }, { 0, "80 48 00" }, { 0, "80 45 00" }, { 0, "90 45 7f" },
                                                  { 200, "b0 02 00" } };
                 wire.push_back ({ heldOn ? 700 : 200, "80 45 40" });
                 return wire; } };
}

OwnerCase noteHoldAfterPitchMove (const char* name, HoldWay way, PitchMove move, const char* newNote)
{
    // The note hold keeps 72 under the breath; the pitch moves and the new note sounds. When the
    // breath stops, the hold keeps the note that sounds, and switched off it ends that one; the
    // keys let go after it send nothing more.
    return { name, [way, move] (BreathRig& r, int) {
                 holdUnderBreath (r, way);
                 movePitch (r, move); r.advance (300);
                 const auto mark = r.clock.nowMs();
                 r.breathe (0); r.advance (100);
                 letGoOfHold (r, way); r.advance (300);
                 r.releaseAll(); r.advance (400);
                 return mark; },
             [newNote] (int) { return std::vector<TimedMessage> { { 0, "b0 02 00" }, { 100, std::string ("80 ") + newNote + " 40" } }; } };
}

const OwnerCase ownerCases[] = {
    // Blowing, d tapped: the note starts as its window closes (the breath was there first), and
    // ends as the key goes up 5 ms later, with the keys' own safety releases after it; the breath
    // stopping 10 ms on sends only its controller. The tap never outlasts the fingering.
    { "tappedNoteEndsWithTheKey", [] (BreathRig& r, int latency) {
          r.breathe (60); r.advance (200);
          const auto mark = r.clock.nowMs();
          r.press ("d"); r.advance (static_cast<std::uint32_t> (latency + 5));
          r.release ("d"); r.advance (10);
          r.breathe (0); r.advance (300);
          return mark; },
      [] (int l) {
          // The stuck-note watch's missing note-off, from the key-up rule's release on.
          const std::map<int, int> watch { { 10, 30 }, { 20, 60 }, { 30, 90 }, { 40, 80 }, { 50, 50 } };
          const int safety = l + 6 + watch.at (l);
          return std::vector<TimedMessage> {
          { l, "80 48 00" }, { l, "90 48 7f" }, { l + 5, "80 48 40" }, { l + 6, "80 48 40" },
          { l + 15, "b0 02 00" }, { safety, "80 48 40" }, { safety, "80 48 40" } }; } },

    holdSwitchedOffWithoutBreath ("holdSwitchOffWithoutBreath", HoldWay::holdSwitch),
    holdSwitchedOffWithoutBreath ("leftArrowWithoutBreath", HoldWay::arrows),
    holdSwitchedOffWithoutBreath ("qAgainWithoutBreath", HoldWay::q),

    staleQHold ("qHoldAfterKeyListBreathStops", PitchMove::keyList, "4a", false),
    staleQHold ("qHoldAfterKey8BreathStops", PitchMove::key8, "4b", false),
    staleQHold ("qHoldAfterOctaveKeyBreathStops", PitchMove::octaveKey3, "54", false),
    staleQHold ("qHoldAfterKeyListSourceLost", PitchMove::keyList, "4a", true),
    staleQHold ("qHoldAfterKey8SourceLost", PitchMove::key8, "4b", true),
    staleQHold ("qHoldAfterOctaveKeySourceLost", PitchMove::octaveKey3, "54", true),

    noteHoldAfterPitchMove ("noteHoldAfterKeyList", HoldWay::holdSwitch, PitchMove::keyList, "4a"),
    noteHoldAfterPitchMove ("arrowHoldAfterKey8", HoldWay::arrows, PitchMove::key8, "4b"),
    noteHoldAfterPitchMove ("noteHoldAfterOctaveKey", HoldWay::holdSwitch, PitchMove::octaveKey3, "54"),

    onsetUnderHoldOfOlderNote ("onsetUnderNoteHoldOfOlderNote", HoldWay::holdSwitch, true),
    onsetUnderHoldOfOlderNote ("onsetUnderArrowHoldOfOlderNote", HoldWay::arrows, true),
    onsetUnderHoldOfOlderNote ("onsetUnderQHoldOfOlderNote", HoldWay::q, false),
};

class BreathOwners : public ::testing::TestWithParam<OwnerCase> {};

TEST_P (BreathOwners, MatchTheRuleAtEveryLatency)
{
    for (const int latency : { 10, 20, 30, 40, 50 })
    {
        BreathRig rig;
        rig.instrument.onLatencyChanged (latency);
        const auto mark = GetParam().play (rig, latency);
        EXPECT_EQ (wireFrom (rig, mark), GetParam().expected (latency)) << "latency " << latency << "\n" << rig.wire.dump();
        EXPECT_TRUE (wireSilent (rig)) << "latency " << latency << "\n" << rig.wire.dump();
    }
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathOwners, ::testing::ValuesIn (ownerCases),
                          [] (const auto& info) { return std::string (info.param.name); });

struct PitchChangeCase
{
    const char* name;
    PitchMove move;
    const char* noteOn;        ///< the new pitch, struck at the breath's velocity
    std::uint32_t breathAfter; ///< ms from the mark to the breath (the Eb switch's reset burst takes 5 ms)
    std::vector<int> noteAt;   ///< ms from the mark to the strike (when the window decides), at latencies 10, 20, 30, 40, 50
};

const PitchChangeCase pitchChangeCases[] = {
    { "keyList", PitchMove::keyList, "4a", 1, { 10, 20, 10, 40, 50 } },
    { "key8", PitchMove::key8, "4b", 1, { 10, 20, 30, 40, 50 } },
    { "octaveKey3", PitchMove::octaveKey3, "54", 1, { 10, 20, 30, 40, 50 } },
    { "ebSwitch", PitchMove::ebSwitch, "4b", 6, { 10, 20, 10, 40, 50 } },
};

class BreathAfterPitchChange : public ::testing::TestWithParam<PitchChangeCase> {};

TEST_P (BreathAfterPitchChange, StrikesOnlyTheNewPitchAtTheBreathsVelocity)
{
    // d held without breath; the pitch moves and a breath comes 1 ms later, while the fingering
    // is decided anew: only the new pitch sounds, struck at the breath's velocity, and the breath
    // ends it.
    const int latencies[] = { 10, 20, 30, 40, 50 };

    for (std::size_t i = 0; i < std::size (latencies); ++i)
    {
        BreathRig rig;
        rig.instrument.onLatencyChanged (latencies[i]);
        rig.press ("d"); rig.advance (200);
        const auto mark = rig.clock.nowMs();
        movePitch (rig, GetParam().move); rig.advance (1);
        rig.breathe (40); rig.advance (300);
        rig.breathe (0); rig.advance (100);
        rig.releaseAll(); rig.advance (400);

        const auto at = GetParam().noteAt[i];
        const auto end = static_cast<int> (GetParam().breathAfter) - 1 + 301;
        const std::string note = GetParam().noteOn;
        EXPECT_EQ (notesOnly (wireFrom (rig, mark)), (std::vector<TimedMessage> {
            { at, "80 " + note + " 00" }, { at, "90 " + note + " 7f" }, { end, "80 " + note + " 40" } }))
            << "latency " << latencies[i] << "\n" << rig.wire.dump();
    }
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathAfterPitchChange, ::testing::ValuesIn (pitchChangeCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Breath beside the keys: what the keys decide goes out as the keys-only instrument sends it.

TEST (BreathBesideKeys, OnsetWhileSettlingSoundsWhenTheWindowCloses)
{
    // The breath comes 5 ms after d, while its window is still open: the note goes out as the
    // window decides it, one latency before the keys alone would queue it (a breath just after
    // the window strikes at once, and an earlier breath must not sound later), at the breath's
    // velocity. The release goes out when it would without breath.
    for (const int latency : { 10, 30, 50 })
    {
        auto play = [latency] (bool breath)
        {
            BreathRig rig;
            rig.instrument.onLatencyChanged (latency);

            if (! breath)
                rig.instrument.setBreathSource (BreathSource::off);

            rig.advance (100);
            const auto mark = rig.clock.nowMs();
            rig.press ("d"); rig.advance (5);

            if (breath)
                rig.breathe (60);

            rig.advance (300); rig.releaseAll(); rig.advance (400);
            return notesOnly (wireFrom (rig, mark));
        };

        auto keysOnly = play (false);
        auto breathed = play (true);
        ASSERT_EQ (keysOnly.size(), breathed.size()) << "latency " << latency;

        std::int32_t keysOnlyStrike = -1;

        for (const auto& m : keysOnly)
            if (m.hex == "90 48 46")
                keysOnlyStrike = m.time;

        for (auto& m : keysOnly)
        {
            if (m.time == keysOnlyStrike && (m.hex == "90 48 46" || m.hex == "80 48 00"))
                m.time -= latency;

            if (m.hex == "90 48 46")
                m.hex = "90 48 7f";
        }

        EXPECT_EQ (breathed, keysOnly) << "latency " << latency;
    }
}

TEST (BreathBesideKeys, LegatoUnderBreathOverlapsAtTheBreathsVelocity)
{
    // d sounding, f added (d f: 69) at the mark, later let go (back to 72). The keys alone end
    // the old note before the new one starts (with the strike's own release ahead of it) at the
    // slider's velocity. Under one breath the new note starts first, at the breath's velocity,
    // and then the old one ends: no other note-off. The timing is the keys' at every latency.
    auto play = [] (bool breath, int latency)
    {
        BreathRig rig;
        rig.instrument.onLatencyChanged (latency);

        if (! breath)
            rig.instrument.setBreathSource (BreathSource::off);
        else
            rig.breathe (60);

        rig.press ("d"); rig.advance (300);
        const auto mark = rig.clock.nowMs();
        rig.press ("f"); rig.advance (200);
        rig.release ("f"); rig.advance (200);
        rig.releaseAll(); rig.advance (400);
        return notesOnly (wireFrom (rig, mark));
    };

    const auto keysAt30 = play (false, 30);
    EXPECT_EQ (std::vector<TimedMessage> (keysAt30.begin(), keysAt30.begin() + 8), (std::vector<TimedMessage> {
        { 30, "80 48 00" }, { 30, "80 45 00" }, { 30, "90 45 46" }, { 30, "80 48 40" },
        { 230, "80 45 00" }, { 230, "80 48 00" }, { 230, "90 48 46" }, { 230, "80 45 40" } }));

    const auto breathAt30 = play (true, 30);
    EXPECT_EQ (std::vector<TimedMessage> (breathAt30.begin(), breathAt30.begin() + 4), (std::vector<TimedMessage> {
        { 30, "90 45 7f" }, { 30, "80 48 40" }, { 230, "90 48 7f" }, { 230, "80 45 40" } }));

    for (const int latency : { 10, 20, 30, 40, 50 })
    {
        auto expected = play (false, latency);
        EXPECT_FALSE (expected.empty());
        expected.erase (std::remove_if (expected.begin(), expected.end(),
                                        [] (const TimedMessage& m) { return m.hex[0] == '8' && m.hex.substr (6) == "00"; }),
                        expected.end());

        for (auto& m : expected)
            if (m.hex[0] == '9')
                m.hex = m.hex.substr (0, 6) + "7f";

        EXPECT_EQ (play (true, latency), expected) << "latency " << latency;
    }
}

TEST (BreathBesideKeys, SourceOffChangesNothing)
{
    // Breath readings with the source off are ignored: the wire is the keys' own.
    auto play = [] (bool readings)
    {
        Rig rig;
        rig.press ("d"); rig.advance (100);

        for (int level : { 30, 0, 90, 3 })
        {
            if (readings)
                rig.instrument.breathChanged (level);

            rig.advance (20);
        }

        rig.press ("f"); rig.advance (200);
        rig.releaseAll(); rig.advance (400);

        if (readings)
            rig.instrument.breathSourceLost();

        rig.advance (100);
        return wireFrom (rig, 0u);
    };

    EXPECT_EQ (play (true), play (false));
}

//==============================================================================
// Safety nets under breath.

struct SafetyCase
{
    const char* name;
    std::function<void (BreathRig&)> action;
};

const SafetyCase safetyCases[] = {
    { "focusLost", [] (BreathRig& r) { r.instrument.focusLost(); r.downCodes.clear(); } },
    { "midiSwitchedOff", [] (BreathRig& r) { r.instrument.onMidiToggleClicked (false); } },
    { "sourceLost", [] (BreathRig& r) { r.instrument.breathSourceLost(); } },
    { "outputGone", [] (BreathRig& r) {
        FakeCatalogue catalogue (r.clock, r.wire);
        r.instrument.devicesChanged (catalogue); } },
};

/** The breath controller's MIDI input goes away, or the player picks another input. */
void loseTheBreathInput (BreathRig& r, bool replaced)
{
    FakeCatalogue catalogue (r.clock, r.wire);
    catalogue.outputs.push_back ({ "Recording Port", "rec-1" }); // the rig's output stays
    catalogue.addInput ("Breath Controller");
    r.instrument.replaceInput (catalogue, catalogue.inputs.front().identifier);
    ASSERT_TRUE (r.instrument.hasOpenInput());

    if (replaced)
    {
        catalogue.addInput ("Keyboard");
        r.instrument.replaceInput (catalogue, catalogue.inputs.back().identifier);
    }
    else
    {
        catalogue.inputs.clear();
        r.instrument.devicesChanged (catalogue);
    }

    EXPECT_TRUE (r.log.contains ("Breath source lost: breath play stopped"));
    EXPECT_TRUE (r.log.contains ("Breath released: note off 72"));
}

const SafetyCase inputCases[] = {
    { "midiInputLost", [] (BreathRig& r) { loseTheBreathInput (r, false); } },
    { "midiInputReplaced", [] (BreathRig& r) { loseTheBreathInput (r, true); } },
};

class BreathSafety : public ::testing::TestWithParam<SafetyCase> {};

TEST_P (BreathSafety, NothingLeftSoundingMidNote)
{
    BreathRig rig;
    rig.press ("d"); rig.advance (200);
    rig.breathe (60); rig.advance (100);
    ASSERT_EQ (rig.instrument.sounding.strikes().isSounding (72), true);

    GetParam().action (rig);
    rig.advance (1000);
    EXPECT_TRUE (wireSilent (rig)) << rig.wire.dump();

    // The breath stops and the keys are let go: after that, nothing sounds.
    const auto ons = noteOnCount (rig);
    rig.breathe (0); rig.releaseAll(); rig.advance (1000);
    EXPECT_EQ (noteOnCount (rig), ons) << rig.wire.dump();

    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (rig.instrument.sounding.strikes().isSounding (note)) << note;
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathSafety, ::testing::ValuesIn (safetyCases),
                          [] (const auto& info) { return std::string (info.param.name); });
INSTANTIATE_TEST_SUITE_P (BreathInput, BreathSafety, ::testing::ValuesIn (inputCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BreathSafety, FocusLostThenKeysAgainUnderBreath)
{
    // The player keeps blowing through a focus loss: the held keys count as let go, nothing
    // sounds, and the keys pressed again sound under the breath as a new note.
    BreathRig rig;
    rig.press ("d"); rig.advance (200);
    rig.breathe (60); rig.advance (100);
    rig.instrument.focusLost(); rig.downCodes.clear();
    const auto onsAfterLoss = noteOnCount (rig);
    rig.breathe (70); rig.advance (300);
    EXPECT_EQ (noteOnCount (rig), onsAfterLoss);

    rig.instrument.focusGained();
    rig.press ("d"); rig.advance (200);
    EXPECT_TRUE (rig.instrument.sounding.strikes().isSounding (72));
    rig.breathe (0); rig.advance (10);
    EXPECT_FALSE (rig.instrument.sounding.strikes().isSounding (72));
}

TEST (BreathSafety, ShutDownUnderBreathLeavesNothingSounding)
{
    BreathRig rig;
    rig.press ("d"); rig.advance (200);
    rig.breathe (60); rig.advance (100);
    rig.instrument.shutDown();

    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (rig.instrument.sounding.strikes().isSounding (note)) << note;
}

TEST (BreathSafety, SwitchingBreathOnMidNoteEndsTheKeysNote)
{
    // A note the keys started has no breath behind it once breath play is on: it ends, and the
    // fingering waits for the breath.
    Rig rig;
    rig.press ("d"); rig.advance (200);
    ASSERT_TRUE (rig.instrument.sounding.strikes().isSounding (72));
    rig.instrument.setBreathSource (BreathSource::mic);
    rig.advance (500);
    EXPECT_FALSE (rig.instrument.sounding.strikes().isSounding (72));
    EXPECT_TRUE (rig.log.contains ("Breath source: mic"));

    rig.instrument.breathChanged (50);
    EXPECT_TRUE (rig.instrument.sounding.strikes().isSounding (72));
}

TEST (BreathSafety, SwitchingBreathOnWhileTheKeysNoteIsQueued)
{
    // d's note-on waits in the queue when breath play comes on: it never goes out, nor does a
    // note-off for it; the breath then starts it at once.
    Rig rig;
    rig.press ("d"); rig.advance (40);
    ASSERT_TRUE (rig.instrument.scheduler.hasQueuedNoteOn());
    rig.instrument.setBreathSource (BreathSource::midi);
    rig.advance (500);
    EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();

    const auto mark = rig.clock.nowMs();
    rig.instrument.breathChanged (50);
    EXPECT_EQ (wireFrom (rig, mark), (std::vector<TimedMessage> { { 0, "b0 02 32" }, { 0, "80 48 00" }, { 0, "90 48 7f" } }));
}

//==============================================================================
// Threshold chatter: the gate opens at 12 and closes below 6.

struct ChatterCase
{
    const char* name;
    std::vector<int> levels; ///< one reading every 3 ms
    int noteOns;
};

const ChatterCase chatterCases[] = {
    { "hoversBelowOnset", { 5, 11, 8, 11, 10, 11, 7, 11 }, 0 },
    { "hoversAroundOnset", { 11, 12, 11, 13, 10, 12, 9, 14, 11, 12, 6, 13 }, 1 },
    { "hoversAroundRelease", { 20, 6, 5, 7, 4, 8, 5, 9, 3, 11, 5, 10 }, 1 },
    { "fullBreaths", { 30, 2, 30, 2, 30, 2 }, 3 },
    { "dipsToJustAboveRelease", { 40, 6, 40, 6, 40, 6, 40 }, 1 },
};

class BreathChatter : public ::testing::TestWithParam<ChatterCase> {};

TEST_P (BreathChatter, OneNotePerBreath)
{
    BreathRig rig;
    rig.press ("d"); rig.advance (200);

    for (int level : GetParam().levels)
    {
        rig.breathe (level);
        rig.advance (3);
    }

    EXPECT_EQ (noteOnCount (rig), GetParam().noteOns) << rig.wire.dump();
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathChatter, ::testing::ValuesIn (chatterCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The breath controller on channel 1.

TEST (BreathController, FollowsTheLevelWithChangesOnly)
{
    BreathRig rig;

    for (int level : { 0, 10, 10, 10, 20, 20, 127, 200, 127, -5, 0 })
        rig.breathe (level);

    EXPECT_EQ (wireFrom (rig, 0u), (std::vector<TimedMessage> {
        { (std::int32_t) rig.clock.nowMs(), "b0 02 00" }, { (std::int32_t) rig.clock.nowMs(), "b0 02 0a" },
        { (std::int32_t) rig.clock.nowMs(), "b0 02 14" }, { (std::int32_t) rig.clock.nowMs(), "b0 02 7f" },
        { (std::int32_t) rig.clock.nowMs(), "b0 02 00" } }));
}

TEST (BreathController, ExpressionTooWhenAsked)
{
    BreathRig rig;
    rig.instrument.settings.breathAlsoSendsExpression = true;
    rig.breathe (33);
    rig.breathe (33);
    rig.breathe (0);

    const auto t = (std::int32_t) rig.clock.nowMs();
    EXPECT_EQ (wireFrom (rig, 0u), (std::vector<TimedMessage> { { t, "b0 02 21" }, { t, "b0 0b 21" }, { t, "b0 02 00" }, { t, "b0 0b 00" } }));
}

struct ResendCase
{
    const char* name;
    std::function<void (BreathRig&)> action;
    bool resent;
};

const ResendCase resendCases[] = {
    { "nothingHappened", [] (BreathRig&) {}, false },
    { "outputOpenedAnew", [] (BreathRig& r) {
        FakeCatalogue catalogue (r.clock, r.wire);
        catalogue.addOutput ("Synth");
        r.instrument.replaceOutput (catalogue, catalogue.outputs.back().identifier); }, true },
    { "controllersResetByTransposition", [] (BreathRig& r) { r.instrument.onAltoToggleClicked (true); }, true },
};

class BreathControllerResent : public ::testing::TestWithParam<ResendCase> {};

TEST_P (BreathControllerResent, BeforeTheNextNoteWhenTheOutputMayHaveLostIt)
{
    // A steady breath sends its controller once. An output opened anew, or told to reset its
    // controllers, no longer holds it: a synth that shapes its loudness with the breath would
    // start the next note silent, so the level goes out again just before that note.
    BreathRig rig;
    rig.press ("d"); rig.advance (200);
    rig.breathe (60); rig.advance (100);
    ASSERT_TRUE (rig.instrument.sounding.strikes().isSounding (72));

    GetParam().action (rig);
    const auto mark = rig.clock.nowMs();
    rig.press ("f"); rig.advance (200);

    const auto wire = wireFrom (rig, mark);
    const auto noteOn = std::find_if (wire.begin(), wire.end(), [] (const TimedMessage& m) { return m.hex[0] == '9'; });
    ASSERT_NE (noteOn, wire.end()) << rig.wire.dump();
    const auto controller = std::find_if (wire.begin(), noteOn, [] (const TimedMessage& m) { return m.hex == "b0 02 3c"; });
    EXPECT_EQ (controller != noteOn, GetParam().resent) << rig.wire.dump();
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathControllerResent, ::testing::ValuesIn (resendCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BreathController, NothingWhileMidiIsOff)
{
    BreathRig rig;
    rig.instrument.onMidiToggleClicked (false);
    rig.wire.clear();
    rig.breathe (50);
    rig.breathe (0);
    EXPECT_TRUE (rig.wire.messages.empty()) << rig.wire.dump();
}

//==============================================================================
// Onset velocity from how fast the breath rose.

struct VelocityCase
{
    const char* name;
    std::vector<std::pair<std::uint32_t, int>> readings; ///< ms, level; the last one opens the gate
    int velocity;
};

const VelocityCase velocityCases[] = {
    { "jumpInOneReading", { { 0, 0 }, { 500, 12 } }, 127 },
    { "firstReadingEver", { { 0, 30 } }, 127 },
    { "levelPerMs", { { 0, 0 }, { 10, 1 }, { 21, 12 } }, 40 + 30 },
    { "sparseController", { { 0, 0 }, { 2000, 5 }, { 2010, 9 }, { 2020, 14 } }, 40 + 20 },
    { "slowSwell", { { 0, 0 }, { 10, 1 }, { 510, 12 } }, 41 },
    { "measuredFromTheLowestReading", { { 0, 0 }, { 10, 8 }, { 20, 2 }, { 30, 3 }, { 40, 15 } }, 40 + 30 * 13 / 11 },
};

class BreathVelocity : public ::testing::TestWithParam<VelocityCase> {};

TEST_P (BreathVelocity, FromTheRise)
{
    BreathState state;
    auto edge = BreathState::Edge::none;

    for (const auto& [ms, level] : GetParam().readings)
        edge = state.follow (level, 1000 + ms);

    EXPECT_EQ (edge, BreathState::Edge::onset);
    EXPECT_EQ (state.onsetVelocity(), GetParam().velocity);
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathVelocity, ::testing::ValuesIn (velocityCases),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace quill::test
