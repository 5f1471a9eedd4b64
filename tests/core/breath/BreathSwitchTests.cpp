// Breath play beside the switches that end it or silence it: the source switched off with keys
// held (also in a dialog that took the focus, also with an octave key), and MIDI switched off
// and on under breath. Exact wires on the virtual clock; times are ms from the marked moment.
// d plays 72 (0x48); the velocity slider stands at 70 (0x46).

#include "BreathRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

namespace quill::test
{
namespace
{

std::string hex (int status, int data1, int data2)
{
    char text[9];
    std::snprintf (text, sizeof (text), "%02x %02x %02x", status, data1, data2);
    return text;
}

/** A focus loss under breath: every channel told, then the breath controller back to 0. */
std::vector<TimedMessage> focusLossAt (std::int32_t t)
{
    std::vector<TimedMessage> wire;

    for (int channel = 0; channel < 16; ++channel)
        for (int controller : { 123, 120, 123 })
            wire.push_back ({ t, hex (0xb0 + channel, controller, 0) });

    for (int controller : { 123, 120, 123 })
        wire.push_back ({ t, hex (0xb0, controller, 0) });

    wire.push_back ({ t, "b0 02 00" });
    return wire;
}

/** A note the keys play: its note-on (after the guard's note-off) at on, let go at off, with
    the keys' safety releases at off + 2 and at safety. */
std::vector<TimedMessage> keysNote (int note, std::int32_t on, std::int32_t off, std::int32_t safety)
{
    return { { on, hex (0x80, note, 0) }, { on, hex (0x90, note, 0x46) }, { off, hex (0x80, note, 0x40) },
             { off + 2, hex (0x80, note, 0x40) }, { safety, hex (0x80, note, 0x40) }, { safety, hex (0x80, note, 0x40) } };
}

std::vector<TimedMessage> join (std::vector<TimedMessage> a, const std::vector<TimedMessage>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct SwitchCase
{
    std::string name;
    int latency;
    /** Plays the scenario; returns the mark. */
    std::function<std::uint32_t (BreathRig&)> play;
    std::vector<TimedMessage> expected;

    friend void PrintTo (const SwitchCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<SwitchCase> switchCases()
{
    std::vector<SwitchCase> cases;

    // The keys' safety releases after a key let go at 0: at 32, 92 and 52 ms under latency 10,
    // 30 and 50; and MIDI switched on again strikes the fingering still held at 11, 51, 51 ms.
    const std::map<int, std::pair<std::int32_t, std::int32_t>> keysTimes { { 10, { 32, 11 } }, { 30, { 92, 51 } }, { 50, { 52, 51 } } };

    for (int latency : { 10, 30, 50 })
    {
        const auto [safety, midiOnStrike] = keysTimes.at (latency);
        const auto at = [latency] (std::string name) { return name + "_latency" + std::to_string (latency); };

        // Breath as expression too: MIDI off ends the note and brings both controllers to 0; MIDI
        // on again, the held fingering under the same breath strikes with the breath's level as
        // its window next closes (the breath is there already).
        const std::int32_t breathStrike = latency == 30 ? 21 : 1;
        cases.push_back ({ at ("expressionAfterMidiOffAndOn"), latency, [] (BreathRig& r) {
            r.instrument.settings.breathAlsoSendsExpression = true;
            r.press ("d"); r.advance (200);
            r.breathe (60); r.advance (100);
            const auto mark = r.clock.nowMs();
            r.instrument.onMidiToggleClicked (false); r.advance (100);
            r.instrument.onMidiToggleClicked (true); r.advance (200);
            r.breathe (0); r.advance (100);
            r.releaseAll(); r.advance (400);
            return mark; },
          { { 0, "80 48 40" }, { 0, "b0 0b 00" }, { 0, "b0 02 00" },
            { 100 + breathStrike, "b0 02 3c" }, { 100 + breathStrike, "b0 0b 3c" }, { 100 + breathStrike, "80 48 00" }, { 100 + breathStrike, "90 48 7f" },
            { 300, "b0 02 00" }, { 300, "b0 0b 00" }, { 300, "80 48 40" } } });

        // The source switched off in the dialog: opening it took the focus, so the keys counted
        // as let go, though d is still held; the focus back, d's auto-repeat arrives. Nothing
        // sounds until d is let go and pressed anew.
        cases.push_back ({ at ("sourceOffInADialogWithTheFingeringHeld"), latency, [] (BreathRig& r) {
            r.press ("d"); r.advance (200);
            r.breathe (60); r.advance (100);
            const auto mark = r.clock.nowMs();
            r.instrument.focusLost(); r.advance (50);
            r.instrument.setBreathSource (BreathSource::off); r.advance (100);
            r.instrument.focusGained(); r.advance (20);
            r.repeatKey ('d'); r.advance (30); r.repeatKey ('d'); r.advance (400);
            r.releaseAll(); r.advance (100);
            r.press ("d"); r.advance (200);
            r.releaseAll(); r.advance (400);
            return mark; },
          join (focusLossAt (0), keysNote (0x48, 700 + 2 * latency, 900, 900 + safety)) });

        // The same, but d was let go while the dialog had the focus: the next press plays.
        cases.push_back ({ at ("sourceOffInADialogKeysLetGoMeanwhile"), latency, [] (BreathRig& r) {
            r.press ("d"); r.advance (200);
            r.breathe (60); r.advance (100);
            const auto mark = r.clock.nowMs();
            r.instrument.focusLost(); r.downCodes.clear(); r.advance (50);
            r.instrument.setBreathSource (BreathSource::off); r.advance (100);
            r.instrument.focusGained(); r.advance (20);
            r.press ("f"); r.advance (200);
            r.releaseAll(); r.advance (400);
            return mark; },
          join (focusLossAt (0), keysNote (0x47, 170 + 2 * latency, 370, 370 + safety)) });

        // Up an octave (b, h, 3): d 84, f 83; down (v, 1): d 60, f 59.
        for (const auto& [octaveKey, d, f] : { std::tuple { "b", 0x54, 0x53 }, { "v", 0x3c, 0x3b }, { "h", 0x54, 0x53 },
                                               { "3", 0x54, 0x53 }, { "1", 0x3c, 0x3b } })
        {
            // The source switched off with d and an octave key held: d let go, the octave key
            // still held, the next fingering (f) plays as the keys alone play it.
            cases.push_back ({ at (std::string ("sourceOffWithOctaveKey_") + octaveKey), latency, [octaveKey = octaveKey] (BreathRig& r) {
                r.press ("d"); r.press (octaveKey); r.advance (200);
                r.breathe (60); r.advance (100);
                const auto mark = r.clock.nowMs();
                r.breathe (0); r.instrument.setBreathSource (BreathSource::off); r.advance (100);
                r.release ("d"); r.advance (100);
                r.press ("f"); r.advance (200);
                r.releaseAll(); r.advance (400);
                return mark; },
              join ({ { 0, "b0 02 00" }, { 0, hex (0x80, d, 0x40) } }, keysNote (f, 200 + 2 * latency, 400, 400 + safety)) });
        }
    }

    return cases;
}

class BreathSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P (BreathSwitches, SendTheExactWire)
{
    BreathRig rig (GetParam().latency);
    const auto mark = GetParam().play (rig);
    EXPECT_EQ (wireFrom (rig, mark), GetParam().expected) << rig.wire.dump();
}

INSTANTIATE_TEST_SUITE_P (Breath, BreathSwitches, ::testing::ValuesIn (switchCases()),
                          [] (const auto& info) { return info.param.name; });

} // namespace
} // namespace quill::test
