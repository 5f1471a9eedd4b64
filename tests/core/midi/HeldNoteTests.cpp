// A held note goes on and a repeated note comes on time, whatever happens around them: controls
// used while a note waits in the queue, the octave keys and controls together, a note pressed
// again after a short gap, the latency lowered or the machine stalling right after a legato
// change, and the millisecond counter passing zero. Times are ms from the marked key press.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

/** Plays a scenario; returns the time of the marked press (the wire's zero). */
using Play = std::function<std::uint32_t (Rig&, std::uint32_t latency)>;

struct Scenario
{
    const char* name;
    Play play;
};

void pickKey (Rig& r, int id)
{
    r.panel.shownTransposition = Transposition (id - 1);
    r.instrument.onKeyListChanged (Transposition (id - 1), "key " + std::to_string (id));
}

void midiOffAndOn (Rig& r)
{
    r.instrument.onMidiToggleClicked (false);
    r.instrument.onMidiToggleClicked (true);
}

/** a s d f (68) held one and a half latencies and let go before it sounds, then d f (69) pressed
    2 ms later (the mark) and held; a control is used L + 1 ms after the mark, while 69 waits. */
std::uint32_t controlWhileQueued (Rig& r, std::uint32_t L, const std::function<void (Rig&)>& control)
{
    r.press ("asdf"); r.advance (L + L / 2); r.releaseAll(); r.advance (2);
    const auto mark = r.clock.nowMs();
    r.press ("df"); r.advance (L + 1);
    control (r);
    r.advance (10 * L); r.releaseAll(); r.advance (400);
    return mark;
}

/** d (72) held, 3 pressed and held (the mark: 72 moves to 84), then a control while both are held. */
std::uint32_t controlAfterOctaveLegato (Rig& r, std::uint32_t L, const std::function<void (Rig&)>& control)
{
    r.press ("d"); r.advance (3 * L);
    const auto mark = r.clock.nowMs();
    r.press ("3"); r.advance (3 * L);
    control (r);
    r.advance (6 * L); r.releaseAll(); r.advance (400);
    return mark;
}

const Scenario scenarios[] = {
    { "keyListWhileQueued", [] (Rig& r, std::uint32_t L) { return controlWhileQueued (r, L, [] (Rig& x) { pickKey (x, 1); }); } },
    { "midiSwitchWhileQueued", [] (Rig& r, std::uint32_t L) { return controlWhileQueued (r, L, midiOffAndOn); } },
    { "keyListAfterOctaveLegato", [] (Rig& r, std::uint32_t L) { return controlAfterOctaveLegato (r, L, [] (Rig& x) { pickKey (x, 1); }); } },
    { "midiSwitchAfterOctaveLegato", [] (Rig& r, std::uint32_t L) { return controlAfterOctaveLegato (r, L, midiOffAndOn); } },
    { "altoSwitchAfterOctaveLegato", [] (Rig& r, std::uint32_t L) { return controlAfterOctaveLegato (r, L, [] (Rig& x) {
        x.panel.setToggleState (Toggle::alto, true); x.instrument.onAltoToggleClicked (true); }); } },
    { "key8AfterOctaveLegato", [] (Rig& r, std::uint32_t L) { return controlAfterOctaveLegato (r, L, [] (Rig& x) {
        x.press ("8"); x.release ("8"); }); } },
    // d held 300 ms, let go, pressed again after a gap of one and a half latencies (the mark).
    { "repeatedNoteAfterShortGap", [] (Rig& r, std::uint32_t L) {
        r.press ("d"); r.advance (300); r.releaseAll(); r.advance (L + L / 2);
        const auto mark = r.clock.nowMs();
        r.press ("d"); r.advance (6 * L); r.releaseAll(); r.advance (400);
        return mark; } },
    // The same with 2 (the middle octave) pressed right after d.
    { "repeatedNoteThenOctaveKey", [] (Rig& r, std::uint32_t L) {
        r.press ("d"); r.advance (300); r.releaseAll(); r.advance (L + L / 2);
        const auto mark = r.clock.nowMs();
        r.press ("d"); r.advance (1); r.press ("2"); r.advance (6 * L); r.releaseAll(); r.advance (400);
        return mark; } },
    // d held, f added (the mark: 72 to 69 legato one latency on); the latency lowered to 10 ms
    // 1 ms after the legato.
    { "latencyLoweredAfterLegato", [] (Rig& r, std::uint32_t L) {
        r.press ("d"); r.advance (300);
        const auto mark = r.clock.nowMs();
        r.press ("f"); r.advance (L + 1); r.instrument.onLatencyChanged (10);
        r.advance (10 * L); r.releaseAll(); r.advance (400);
        return mark; } },
};

std::vector<TimedMessage> play (const Play& scenario, std::uint32_t latency, std::uint32_t startTime = 1'000'000)
{
    Rig rig;
    rig.clock.set (startTime);
    rig.instrument.onLatencyChanged ((int) latency);
    const auto mark = scenario (rig, latency);

    std::vector<TimedMessage> wire;

    // Note messages only: the controller bursts of the switches are checked where they are sent.
    for (const auto& m : rig.wire.messages)
        if (m.message.isNoteOn() || m.message.isNoteOff())
            wire.push_back ({ (std::int32_t) (m.time - mark), toHex (m.message) });

    return wire;
}

using Expected = std::map<std::string, std::map<std::uint32_t, std::vector<TimedMessage>>>;

const Expected expectedWires = {
    { "keyListWhileQueued", {
        { 10, { { -1, "80 44 40" }, { 3, "80 44 00" }, { 3, "90 44 46" }, { 11, "80 45 00" }, { 31, "80 44 40" }, { 31, "80 45 00" }, { 31, "90 45 46" }, { 111, "80 45 40" }, { 113, "80 45 40" }, { 143, "80 45 40" }, { 143, "80 45 40" } } },
        { 20, { { 0, "80 44 40" }, { 8, "80 44 00" }, { 8, "90 44 46" }, { 21, "80 45 00" }, { 60, "80 44 40" }, { 60, "80 45 00" }, { 60, "90 45 46" }, { 221, "80 45 40" }, { 222, "80 45 40" }, { 282, "80 45 40" }, { 282, "80 45 40" } } },
        { 30, { { -1, "80 44 40" }, { 13, "80 44 00" }, { 13, "90 44 46" }, { 31, "80 45 00" }, { 91, "80 44 40" }, { 91, "80 45 00" }, { 91, "90 45 46" }, { 331, "80 45 40" }, { 333, "80 45 40" }, { 423, "80 45 40" }, { 423, "80 45 40" } } },
        { 40, { { 0, "80 44 40" }, { 18, "80 44 00" }, { 18, "90 44 46" }, { 41, "80 45 00" }, { 98, "80 44 40" }, { 98, "80 44 40" }, { 120, "80 45 00" }, { 120, "90 45 46" }, { 441, "80 45 40" }, { 442, "80 45 40" }, { 562, "80 45 40" } } },
        { 50, { { -1, "80 44 40" }, { 23, "80 44 00" }, { 23, "90 44 46" }, { 51, "80 45 00" }, { 73, "80 44 40" }, { 73, "80 44 40" }, { 151, "80 45 00" }, { 151, "90 45 46" }, { 551, "80 45 40" }, { 553, "80 45 40" }, { 673, "80 45 40" } } },
    } },
    { "midiSwitchWhileQueued", {
        { 10, { { -1, "80 44 40" }, { 3, "80 44 00" }, { 3, "90 44 46" }, { 11, "80 45 40" }, { 11, "80 44 40" }, { 31, "80 44 40" }, { 31, "80 45 00" }, { 31, "90 45 46" }, { 111, "80 45 40" }, { 113, "80 45 40" }, { 143, "80 45 40" }, { 143, "80 45 40" } } },
        { 20, { { 0, "80 44 40" }, { 8, "80 44 00" }, { 8, "90 44 46" }, { 21, "80 45 40" }, { 21, "80 44 40" }, { 60, "80 44 40" }, { 60, "80 45 00" }, { 60, "90 45 46" }, { 221, "80 45 40" }, { 222, "80 45 40" }, { 282, "80 45 40" }, { 282, "80 45 40" } } },
        { 30, { { -1, "80 44 40" }, { 13, "80 44 00" }, { 13, "90 44 46" }, { 31, "80 45 40" }, { 31, "80 44 40" }, { 91, "80 44 40" }, { 91, "80 45 00" }, { 91, "90 45 46" }, { 331, "80 45 40" }, { 333, "80 45 40" }, { 423, "80 45 40" }, { 423, "80 45 40" } } },
        { 40, { { 0, "80 44 40" }, { 18, "80 44 00" }, { 18, "90 44 46" }, { 41, "80 45 40" }, { 41, "80 44 40" }, { 98, "80 44 40" }, { 120, "80 45 00" }, { 120, "90 45 46" }, { 441, "80 45 40" }, { 442, "80 45 40" }, { 562, "80 45 40" } } },
        { 50, { { -1, "80 44 40" }, { 23, "80 44 00" }, { 23, "90 44 46" }, { 51, "80 45 40" }, { 51, "80 44 40" }, { 73, "80 44 40" }, { 151, "80 45 00" }, { 151, "90 45 46" }, { 551, "80 45 40" }, { 553, "80 45 40" }, { 673, "80 45 40" } } },
    } },
    { "keyListAfterOctaveLegato", {
        { 10, { { -10, "80 48 00" }, { -10, "90 48 46" }, { 10, "90 54 46" }, { 10, "80 48 40" }, { 30, "80 54 00" }, { 50, "80 54 00" }, { 50, "90 54 46" }, { 90, "80 54 40" }, { 92, "80 54 40" }, { 122, "80 54 40" }, { 122, "80 54 40" } } },
        { 20, { { -20, "80 48 00" }, { -20, "90 48 46" }, { 20, "90 54 46" }, { 20, "80 48 40" }, { 60, "80 54 00" }, { 100, "80 54 00" }, { 100, "90 54 46" }, { 180, "80 54 40" }, { 182, "80 54 40" }, { 242, "80 54 40" }, { 242, "80 54 40" } } },
        { 30, { { -30, "80 48 00" }, { -30, "90 48 46" }, { 30, "90 54 46" }, { 30, "80 48 40" }, { 90, "80 54 00" }, { 150, "80 54 00" }, { 150, "90 54 46" }, { 270, "80 54 40" }, { 272, "80 54 40" }, { 362, "80 54 40" }, { 362, "80 54 40" } } },
        { 40, { { -40, "80 48 00" }, { -40, "90 48 46" }, { 40, "90 54 46" }, { 40, "80 48 40" }, { 120, "80 54 00" }, { 200, "80 54 00" }, { 200, "90 54 46" }, { 360, "80 54 40" }, { 362, "80 54 40" }, { 442, "80 54 40" }, { 442, "80 54 40" } } },
        { 50, { { -50, "80 48 00" }, { -50, "90 48 46" }, { 50, "90 54 46" }, { 50, "80 48 40" }, { 150, "80 54 00" }, { 250, "80 54 00" }, { 250, "90 54 46" }, { 450, "80 54 40" }, { 452, "80 54 40" }, { 502, "80 54 40" }, { 502, "80 54 40" } } },
    } },
    { "midiSwitchAfterOctaveLegato", {
        { 10, { { -10, "80 48 00" }, { -10, "90 48 46" }, { 10, "90 54 46" }, { 10, "80 48 40" }, { 30, "80 54 40" }, { 50, "80 54 00" }, { 50, "90 54 46" }, { 90, "80 54 40" }, { 92, "80 54 40" }, { 122, "80 54 40" }, { 122, "80 54 40" } } },
        { 20, { { -20, "80 48 00" }, { -20, "90 48 46" }, { 20, "90 54 46" }, { 20, "80 48 40" }, { 60, "80 54 40" }, { 100, "80 54 00" }, { 100, "90 54 46" }, { 180, "80 54 40" }, { 182, "80 54 40" }, { 242, "80 54 40" }, { 242, "80 54 40" } } },
        { 30, { { -30, "80 48 00" }, { -30, "90 48 46" }, { 30, "90 54 46" }, { 30, "80 48 40" }, { 90, "80 54 40" }, { 150, "80 54 00" }, { 150, "90 54 46" }, { 270, "80 54 40" }, { 272, "80 54 40" }, { 362, "80 54 40" }, { 362, "80 54 40" } } },
        { 40, { { -40, "80 48 00" }, { -40, "90 48 46" }, { 40, "90 54 46" }, { 40, "80 48 40" }, { 120, "80 54 40" }, { 200, "80 54 00" }, { 200, "90 54 46" }, { 360, "80 54 40" }, { 362, "80 54 40" }, { 442, "80 54 40" }, { 442, "80 54 40" } } },
        { 50, { { -50, "80 48 00" }, { -50, "90 48 46" }, { 50, "90 54 46" }, { 50, "80 48 40" }, { 150, "80 54 40" }, { 250, "80 54 00" }, { 250, "90 54 46" }, { 450, "80 54 40" }, { 452, "80 54 40" }, { 502, "80 54 40" }, { 502, "80 54 40" } } },
    } },
    { "altoSwitchAfterOctaveLegato", {
        { 10, { { -10, "80 48 00" }, { -10, "90 48 46" }, { 10, "90 54 46" }, { 10, "80 48 40" }, { 30, "80 54 00" }, { 30, "80 54 40" }, { 50, "80 57 00" }, { 50, "90 57 46" }, { 95, "80 57 40" }, { 96, "80 57 40" }, { 126, "80 57 40" }, { 126, "80 57 40" } } },
        { 20, { { -20, "80 48 00" }, { -20, "90 48 46" }, { 20, "90 54 46" }, { 20, "80 48 40" }, { 60, "80 54 00" }, { 60, "80 54 40" }, { 100, "80 57 00" }, { 100, "90 57 46" }, { 185, "80 57 40" }, { 186, "80 57 40" }, { 246, "80 57 40" }, { 246, "80 57 40" } } },
        { 30, { { -30, "80 48 00" }, { -30, "90 48 46" }, { 30, "90 54 46" }, { 30, "80 48 40" }, { 90, "80 54 00" }, { 90, "80 54 40" }, { 150, "80 57 00" }, { 150, "90 57 46" }, { 275, "80 57 40" }, { 276, "80 57 40" }, { 366, "80 57 40" }, { 366, "80 57 40" } } },
        { 40, { { -40, "80 48 00" }, { -40, "90 48 46" }, { 40, "90 54 46" }, { 40, "80 48 40" }, { 120, "80 54 00" }, { 120, "80 54 40" }, { 200, "80 57 00" }, { 200, "90 57 46" }, { 365, "80 57 40" }, { 366, "80 57 40" }, { 446, "80 57 40" }, { 446, "80 57 40" } } },
        { 50, { { -50, "80 48 00" }, { -50, "90 48 46" }, { 50, "90 54 46" }, { 50, "80 48 40" }, { 150, "80 54 00" }, { 150, "80 54 40" }, { 250, "80 57 00" }, { 250, "90 57 46" }, { 455, "80 57 40" }, { 456, "80 57 40" }, { 506, "80 57 40" }, { 506, "80 57 40" } } },
    } },
    { "key8AfterOctaveLegato", {
        { 10, { { -10, "80 48 00" }, { -10, "90 48 46" }, { 10, "90 54 46" }, { 10, "80 48 40" }, { 30, "80 54 00" }, { 50, "80 57 00" }, { 50, "90 57 46" }, { 90, "80 57 40" }, { 92, "80 57 40" }, { 122, "80 57 40" }, { 122, "80 57 40" } } },
        { 20, { { -20, "80 48 00" }, { -20, "90 48 46" }, { 20, "90 54 46" }, { 20, "80 48 40" }, { 60, "80 54 00" }, { 100, "80 57 00" }, { 100, "90 57 46" }, { 180, "80 57 40" }, { 182, "80 57 40" }, { 242, "80 57 40" }, { 242, "80 57 40" } } },
        { 30, { { -30, "80 48 00" }, { -30, "90 48 46" }, { 30, "90 54 46" }, { 30, "80 48 40" }, { 90, "80 54 00" }, { 150, "80 57 00" }, { 150, "90 57 46" }, { 270, "80 57 40" }, { 272, "80 57 40" }, { 362, "80 57 40" }, { 362, "80 57 40" } } },
        { 40, { { -40, "80 48 00" }, { -40, "90 48 46" }, { 40, "90 54 46" }, { 40, "80 48 40" }, { 120, "80 54 00" }, { 200, "80 57 00" }, { 200, "90 57 46" }, { 360, "80 57 40" }, { 362, "80 57 40" }, { 442, "80 57 40" }, { 442, "80 57 40" } } },
        { 50, { { -50, "80 48 00" }, { -50, "90 48 46" }, { 50, "90 54 46" }, { 50, "80 48 40" }, { 150, "80 54 00" }, { 250, "80 57 00" }, { 250, "90 57 46" }, { 450, "80 57 40" }, { 452, "80 57 40" }, { 502, "80 57 40" }, { 502, "80 57 40" } } },
    } },
    { "repeatedNoteAfterShortGap", {
        { 10, { { -295, "80 48 00" }, { -295, "90 48 46" }, { -15, "80 48 40" }, { -13, "80 48 40" }, { 17, "80 48 40" }, { 17, "80 48 40" }, { 20, "80 48 00" }, { 20, "90 48 46" }, { 60, "80 48 40" }, { 62, "80 48 40" }, { 92, "80 48 40" }, { 92, "80 48 40" } } },
        { 20, { { -290, "80 48 00" }, { -290, "90 48 46" }, { -30, "80 48 40" }, { -28, "80 48 40" }, { 32, "80 48 40" }, { 32, "80 48 40" }, { 40, "80 48 00" }, { 40, "90 48 46" }, { 120, "80 48 40" }, { 122, "80 48 40" }, { 182, "80 48 40" }, { 182, "80 48 40" } } },
        { 30, { { -285, "80 48 00" }, { -285, "90 48 46" }, { -45, "80 48 40" }, { -43, "80 48 40" }, { 47, "80 48 40" }, { 47, "80 48 40" }, { 60, "80 48 00" }, { 60, "90 48 46" }, { 180, "80 48 40" }, { 182, "80 48 40" }, { 272, "80 48 40" }, { 272, "80 48 40" } } },
        { 40, { { -280, "80 48 00" }, { -280, "90 48 46" }, { -60, "80 48 40" }, { -58, "80 48 40" }, { 22, "80 48 40" }, { 22, "80 48 40" }, { 80, "80 48 00" }, { 80, "90 48 46" }, { 240, "80 48 40" }, { 242, "80 48 40" }, { 322, "80 48 40" }, { 322, "80 48 40" } } },
        { 50, { { -275, "80 48 00" }, { -275, "90 48 46" }, { -75, "80 48 40" }, { -73, "80 48 40" }, { -23, "80 48 40" }, { -23, "80 48 40" }, { 100, "80 48 00" }, { 100, "90 48 46" }, { 300, "80 48 40" }, { 302, "80 48 40" }, { 352, "80 48 40" }, { 352, "80 48 40" } } },
    } },
    { "repeatedNoteThenOctaveKey", {
        { 10, { { -295, "80 48 00" }, { -295, "90 48 46" }, { -15, "80 48 40" }, { -13, "80 48 40" }, { 17, "80 48 40" }, { 17, "80 48 40" }, { 21, "80 48 00" }, { 21, "90 48 46" }, { 61, "80 48 40" }, { 63, "80 48 40" }, { 93, "80 48 40" }, { 93, "80 48 40" } } },
        { 20, { { -290, "80 48 00" }, { -290, "90 48 46" }, { -30, "80 48 40" }, { -28, "80 48 40" }, { 32, "80 48 40" }, { 32, "80 48 40" }, { 41, "80 48 00" }, { 41, "90 48 46" }, { 121, "80 48 40" }, { 123, "80 48 40" }, { 183, "80 48 40" }, { 183, "80 48 40" } } },
        { 30, { { -285, "80 48 00" }, { -285, "90 48 46" }, { -45, "80 48 40" }, { -43, "80 48 40" }, { 47, "80 48 40" }, { 47, "80 48 40" }, { 61, "80 48 00" }, { 61, "90 48 46" }, { 181, "80 48 40" }, { 183, "80 48 40" }, { 273, "80 48 40" }, { 273, "80 48 40" } } },
        { 40, { { -280, "80 48 00" }, { -280, "90 48 46" }, { -60, "80 48 40" }, { -58, "80 48 40" }, { 22, "80 48 40" }, { 22, "80 48 40" }, { 81, "80 48 00" }, { 81, "90 48 46" }, { 241, "80 48 40" }, { 243, "80 48 40" }, { 323, "80 48 40" }, { 323, "80 48 40" } } },
        { 50, { { -275, "80 48 00" }, { -275, "90 48 46" }, { -75, "80 48 40" }, { -73, "80 48 40" }, { -23, "80 48 40" }, { -23, "80 48 40" }, { 101, "80 48 00" }, { 101, "90 48 46" }, { 301, "80 48 40" }, { 303, "80 48 40" }, { 353, "80 48 40" }, { 353, "80 48 40" } } },
    } },
    { "latencyLoweredAfterLegato", {
        { 10, { { -280, "80 48 00" }, { -280, "90 48 46" }, { 10, "80 48 00" }, { 10, "80 45 00" }, { 10, "90 45 46" }, { 10, "80 48 40" }, { 111, "80 45 40" }, { 112, "80 45 40" }, { 142, "80 45 40" }, { 142, "80 45 40" } } },
        { 20, { { -260, "80 48 00" }, { -260, "90 48 46" }, { 20, "80 48 00" }, { 20, "80 45 00" }, { 20, "90 45 46" }, { 20, "80 48 40" }, { 221, "80 45 40" }, { 222, "80 45 40" }, { 252, "80 45 40" }, { 252, "80 45 40" } } },
        { 30, { { -240, "80 48 00" }, { -240, "90 48 46" }, { 30, "80 48 00" }, { 30, "80 45 00" }, { 30, "90 45 46" }, { 30, "80 48 40" }, { 331, "80 45 40" }, { 332, "80 45 40" }, { 362, "80 45 40" }, { 362, "80 45 40" } } },
        { 40, { { -220, "80 48 00" }, { -220, "90 48 46" }, { 40, "80 48 00" }, { 40, "80 45 00" }, { 40, "90 45 46" }, { 40, "80 48 40" }, { 441, "80 45 40" }, { 442, "80 45 40" }, { 472, "80 45 40" }, { 472, "80 45 40" } } },
        { 50, { { -200, "80 48 00" }, { -200, "90 48 46" }, { 50, "80 48 00" }, { 50, "80 45 00" }, { 50, "90 45 46" }, { 50, "80 48 40" }, { 551, "80 45 40" }, { 552, "80 45 40" }, { 582, "80 45 40" }, { 582, "80 45 40" } } },
    } },

};

TEST (HeldNotes, EachScenarioSendsItsExactWireAtEveryLatency)
{
    for (const auto& scenario : scenarios)
        for (const auto& [latency, expected] : expectedWires.at (scenario.name))
            EXPECT_EQ (play (scenario.play, latency), expected) << scenario.name << " at latency " << latency;
}

/** The note-ons of a wire, as (time from mark, note). */
std::vector<std::pair<std::int32_t, int>> noteOns (const std::vector<TimedMessage>& wire)
{
    std::vector<std::pair<std::int32_t, int>> result;

    for (const auto& m : wire)
        if (m.hex.rfind ("90", 0) == 0)
            result.push_back ({ m.time, std::stoi (m.hex.substr (3, 2), nullptr, 16) });

    return result;
}

TEST (HeldNotes, ARepeatedNoteSoundsTwoLatenciesAfterItsPressAndNothingElseIsStruck)
{
    // d (72) held 2 to 10 latencies (it has sounded), let go, pressed again after a gap of 0 to 3 latencies and
    // held: the second note-on leaves two latencies after the second press (the tick may add
    // up to 2 ms), and the only other note-on is the first press's.
    for (std::uint32_t L = 10; L <= 50; L += 10)
    {
        int faults = 0;
        std::string first;

        for (std::uint32_t hold = 2 * L; hold <= 10 * L; hold += L)
            for (std::uint32_t gap = 0; gap <= 3 * L; gap += L / 10)
            {
                const auto wire = play ([hold, gap] (Rig& r, std::uint32_t latency) {
                    r.press ("d"); r.advance (hold); r.releaseAll(); r.advance (gap);
                    const auto mark = r.clock.nowMs();
                    r.press ("d"); r.advance (4 * latency); r.releaseAll(); r.advance (400);
                    return mark; }, L);

                const auto ons = noteOns (wire);
                const auto target = (std::int32_t) (2 * L);
                const bool right = ons.size() == 2 && ons[0].first <= 0 && ons[1].second == 72
                                && ons[1].first >= target && ons[1].first <= target + 2;

                if (! right && faults++ == 0)
                {
                    first = "hold " + std::to_string (hold) + ", gap " + std::to_string (gap) + ":";

                    for (const auto& m : wire)
                    {
                        first += ' ';
                        first += std::to_string (m.time);
                        first += ':';
                        first += m.hex;
                    }
                }
            }

        EXPECT_EQ (faults, 0) << "latency " << L << ", first fault: " << first;
    }
}

/** Note-ons of one note on a rig's wire from a time on. */
int strikesOf (const Rig& rig, int note, std::uint32_t from)
{
    int count = 0;

    for (const auto& m : rig.wire.messages)
        if ((std::int32_t) (m.time - from) >= 0 && m.message.isNoteOn() && m.message.data1() == note)
            ++count;

    return count;
}

TEST (HeldNotes, AStallRightAfterALegatoDoesNotStrikeTheHeldNoteAgain)
{
    // d held, f added: 72 moves to 69 by a legato one latency on, and 69 is queued again one
    // latency later. The machine holds the program back for 40 to 70 ms, starting 0 to L ms after
    // the legato, so that the queued repeat goes out late: it is still the same note.
    for (std::uint32_t L = 10; L <= 50; L += 10)
        for (std::uint32_t after = 0; after <= L; after += 2)
            for (std::uint32_t stall = 40; stall <= 70; stall += 2)
            {
                Rig rig;
                rig.instrument.onLatencyChanged ((int) L);
                rig.press ("d");
                rig.advance (300);
                rig.press ("f");
                rig.advance (L);
                const auto legato = rig.clock.nowMs();
                ASSERT_EQ (strikesOf (rig, 69, legato), 1) << "latency " << L;
                rig.advance (after);
                rig.stall (stall);
                rig.advance (6 * L);

                EXPECT_EQ (strikesOf (rig, 69, legato), 1) << "latency " << L << ", stall of " << stall << " ms "
                                                          << after << " ms after the legato\n" << rig.wire.dump();
            }
}

TEST (HeldNotes, TheCounterPassingZeroChangesNothing)
{
    // The scenarios again with the marked press placed so that their events fall on and around
    // the counter's wrap to 0: the same wire, relative to the press, as anywhere else.
    for (const auto& scenario : scenarios)
        for (std::uint32_t L = 10; L <= 50; L += 20)
        {
            const auto reference = play (scenario.play, L);

            for (std::uint32_t before : { L, 2 * L, 300u + L })
            {
                // Every scenario marks its press within 600 ms of its start, so the counter
                // wraps some ms before or after the mark.
                const auto start = 0u - (before + 600u);
                EXPECT_EQ (play (scenario.play, L, start), reference) << scenario.name << " at latency " << L
                                                                      << ", counter wrapping " << before << " ms in";
            }
        }
}

TEST (HeldNotes, ALegatoStruckAtCounterZeroIsNotStruckAgain)
{
    // The legato to 69 goes out exactly when the counter reads 0.
    for (std::uint32_t L = 10; L <= 50; L += 10)
    {
        Rig rig;
        rig.instrument.onLatencyChanged ((int) L);
        rig.clock.set (0u - 300u - L);
        rig.press ("d");
        rig.advance (300);
        rig.press ("f");
        rig.advance (L);
        ASSERT_EQ (rig.clock.nowMs(), 0u);
        ASSERT_EQ (strikesOf (rig, 69, 0), 1) << "latency " << L << "\n" << rig.wire.dump();
        rig.advance (10 * L);
        EXPECT_EQ (strikesOf (rig, 69, 0), 1) << "latency " << L << "\n" << rig.wire.dump();
    }
}

} // namespace
} // namespace quill::test
