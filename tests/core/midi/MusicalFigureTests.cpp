// Short musical figures on the virtual clock, at every latency from 10 to 50 ms, with the exact
// wire each must produce: a staccato note followed by a quick figure, the same fingering let go
// and pressed again, a hold taken through an octave key and back, a key repeating while a finger
// lifts, and taps that end while an octave key is held or the octave changes. Times are ms from
// the first key press.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

using Play = std::function<void (Rig&, int latency)>;

struct Figure
{
    const char* name;
    Play play;
};

const Figure figures[] = {
    // A note held one and a half latencies, let go before it sounds, then a new fingering and
    // a finger added to it: the tap sounds and ends, and so do the two notes after it.
    { "staccatoThenQuickFigure", [] (Rig& r, int L) {
        r.press ("asdf"); r.advance ((std::uint32_t) (L + L / 2)); r.releaseAll();
        r.advance (2); r.press ("df"); r.advance ((std::uint32_t) L + 4); r.press ("s");
        r.advance (4 * (std::uint32_t) L); r.releaseAll(); r.advance (400); } },
    // Let go and pressed again before any tick saw the keys up: the note is struck again.
    { "repressInTheSameMillisecond", [] (Rig& r, int L) {
        r.press ("asdf"); r.advance (3 * (std::uint32_t) L); r.releaseAll(); r.press ("asdf");
        r.advance (10 * (std::uint32_t) L); r.releaseAll(); r.advance (400); } },
    // Pressed again 5 ms later: the release planned for the first note leaves the second alone.
    { "repressAfterFiveMs", [] (Rig& r, int L) {
        r.press ("asdf"); r.advance (3 * (std::uint32_t) L); r.releaseAll(); r.advance (5); r.press ("asdf");
        r.advance (10 * (std::uint32_t) L); r.releaseAll(); r.advance (400); } },
    // Note hold: 68 held, the octave key alone, the fingering under it (80), the octave key lifted
    // back onto 68, which goes on sounding.
    { "noteHoldOctaveExcursion", [] (Rig& r, int L) {
        const auto l = (std::uint32_t) L;
        r.pressArrow (KeyCodes::rightKey); r.press ("asdf"); r.advance (3 * l); r.releaseAll(); r.advance (3 * l);
        r.press ("b"); r.advance (l); r.press ("asdf"); r.advance (3 * l); r.release ("b"); r.advance (10 * l); } },
    // The same with the Q-key hold.
    { "qHoldOctaveExcursion", [] (Rig& r, int L) {
        const auto l = (std::uint32_t) L;
        r.press ("asdf"); r.advance (3 * l); r.press ("q"); r.release ("q"); r.releaseAll(); r.advance (3 * l);
        r.press ("b"); r.advance (l); r.press ("asdf"); r.advance (3 * l); r.release ("b"); r.advance (10 * l); } },
    // f repeats every 30 ms while a s d f is held and a lifts: the note follows the lift.
    { "autoRepeatWhileLifting", [] (Rig& r, int) {
        r.press ("asdf");
        for (int i = 0; i < 5; ++i) { r.advance (30); r.repeatKey ('f'); }
        r.release ("a");
        for (int i = 0; i < 5; ++i) { r.advance (30); r.repeatKey ('f'); }
        r.releaseAll(); r.advance (400); } },
    // A tap while an octave key stays down sounds an octave up, as a short note.
    { "tapWithOctaveKeyHeld", [] (Rig& r, int L) {
        r.press ("b"); r.advance ((std::uint32_t) L); r.press ("asdf"); r.advance ((std::uint32_t) (L + L / 2));
        r.release ("asdf"); r.advance (400); r.releaseAll(); r.advance (400); } },
    // A tap, then the global octave changed before it sounds: the tap still sounds, as played.
    { "tapThenGlobalOctave", [] (Rig& r, int L) {
        r.press ("asdf"); r.advance ((std::uint32_t) (L + L / 2)); r.releaseAll(); r.advance (2);
        r.press ("3"); r.release ("3"); r.advance (400); } },
};

using Expected = std::map<std::string, std::map<int, std::vector<TimedMessage>>>;

const Expected expectedWires = {
    { "staccatoThenQuickFigure", {
        { 10, { { 16, "80 44 40" }, { 20, "80 44 00" }, { 20, "90 44 46" }, { 37, "80 44 40" }, { 37, "80 45 00" }, { 37, "90 45 46" }, { 41, "80 45 00" }, { 41, "80 43 00" }, { 41, "90 43 46" }, { 41, "80 45 40" }, { 71, "80 43 40" }, { 73, "80 43 40" }, { 103, "80 43 40" }, { 103, "80 43 40" } } },
        { 20, { { 32, "80 44 40" }, { 40, "80 44 00" }, { 40, "90 44 46" }, { 72, "80 44 40" }, { 72, "80 45 00" }, { 72, "90 45 46" }, { 76, "80 45 00" }, { 76, "80 43 00" }, { 76, "90 43 46" }, { 76, "80 45 40" }, { 136, "80 43 40" }, { 138, "80 43 40" }, { 198, "80 43 40" }, { 198, "80 43 40" } } },
        { 30, { { 46, "80 44 40" }, { 60, "80 44 00" }, { 60, "90 44 46" }, { 107, "80 44 40" }, { 107, "80 45 00" }, { 107, "90 45 46" }, { 111, "80 45 00" }, { 111, "80 43 00" }, { 111, "90 43 46" }, { 111, "80 45 40" }, { 201, "80 43 40" }, { 202, "80 43 40" }, { 292, "80 43 40" }, { 292, "80 43 40" } } },
        { 40, { { 62, "80 44 40" }, { 80, "80 44 00" }, { 80, "90 44 46" }, { 142, "80 44 40" }, { 142, "80 45 00" }, { 142, "90 45 46" }, { 146, "80 45 00" }, { 146, "80 43 00" }, { 146, "90 43 46" }, { 146, "80 45 40" }, { 266, "80 43 40" }, { 268, "80 43 40" }, { 348, "80 43 40" }, { 348, "80 43 40" } } },
        { 50, { { 76, "80 44 40" }, { 100, "80 44 00" }, { 100, "90 44 46" }, { 150, "80 44 40" }, { 150, "80 44 40" }, { 177, "80 45 00" }, { 177, "90 45 46" }, { 181, "80 45 00" }, { 181, "80 43 00" }, { 181, "90 43 46" }, { 181, "80 45 40" }, { 331, "80 43 40" }, { 333, "80 43 40" }, { 383, "80 43 40" }, { 383, "80 43 40" } } },
    } },
    { "repressInTheSameMillisecond", {
        { 10, { { 20, "80 44 00" }, { 20, "90 44 46" }, { 30, "80 44 40" }, { 50, "80 44 00" }, { 50, "90 44 46" }, { 130, "80 44 40" }, { 132, "80 44 40" }, { 162, "80 44 40" }, { 162, "80 44 40" } } },
        { 20, { { 40, "80 44 00" }, { 40, "90 44 46" }, { 60, "80 44 40" }, { 100, "80 44 00" }, { 100, "90 44 46" }, { 260, "80 44 40" }, { 262, "80 44 40" }, { 322, "80 44 40" }, { 322, "80 44 40" } } },
        { 30, { { 60, "80 44 00" }, { 60, "90 44 46" }, { 90, "80 44 40" }, { 150, "80 44 00" }, { 150, "90 44 46" }, { 390, "80 44 40" }, { 392, "80 44 40" }, { 482, "80 44 40" }, { 482, "80 44 40" } } },
        { 40, { { 80, "80 44 00" }, { 80, "90 44 46" }, { 120, "80 44 40" }, { 200, "80 44 00" }, { 200, "90 44 46" }, { 520, "80 44 40" }, { 522, "80 44 40" }, { 642, "80 44 40" } } },
        { 50, { { 100, "80 44 00" }, { 100, "90 44 46" }, { 150, "80 44 40" }, { 250, "80 44 00" }, { 250, "90 44 46" }, { 650, "80 44 40" }, { 652, "80 44 40" }, { 772, "80 44 40" } } },
    } },
    { "repressAfterFiveMs", {
        { 10, { { 20, "80 44 00" }, { 20, "90 44 46" }, { 30, "80 44 40" }, { 32, "80 44 40" }, { 55, "80 44 00" }, { 55, "90 44 46" }, { 135, "80 44 40" }, { 136, "80 44 40" }, { 166, "80 44 40" }, { 166, "80 44 40" } } },
        { 20, { { 40, "80 44 00" }, { 40, "90 44 46" }, { 60, "80 44 40" }, { 62, "80 44 40" }, { 105, "80 44 00" }, { 105, "90 44 46" }, { 265, "80 44 40" }, { 266, "80 44 40" }, { 326, "80 44 40" }, { 326, "80 44 40" } } },
        { 30, { { 60, "80 44 00" }, { 60, "90 44 46" }, { 90, "80 44 40" }, { 92, "80 44 40" }, { 155, "80 44 00" }, { 155, "90 44 46" }, { 395, "80 44 40" }, { 396, "80 44 40" }, { 486, "80 44 40" }, { 486, "80 44 40" } } },
        { 40, { { 80, "80 44 00" }, { 80, "90 44 46" }, { 120, "80 44 40" }, { 122, "80 44 40" }, { 202, "80 44 40" }, { 202, "80 44 40" }, { 205, "80 44 00" }, { 205, "90 44 46" }, { 525, "80 44 40" }, { 527, "80 44 40" }, { 647, "80 44 40" } } },
        { 50, { { 100, "80 44 00" }, { 100, "90 44 46" }, { 150, "80 44 40" }, { 152, "80 44 40" }, { 202, "80 44 40" }, { 202, "80 44 40" }, { 255, "80 44 00" }, { 255, "90 44 46" }, { 655, "80 44 40" }, { 657, "80 44 40" }, { 777, "80 44 40" } } },
    } },
    { "noteHoldOctaveExcursion", {
        { 10, { { 20, "80 44 00" }, { 20, "90 44 46" }, { 60, "80 44 40" }, { 90, "80 50 00" }, { 90, "90 50 46" }, { 110, "80 50 00" }, { 110, "80 44 00" }, { 110, "90 44 46" }, { 110, "80 50 40" } } },
        { 20, { { 40, "80 44 00" }, { 40, "90 44 46" }, { 120, "80 44 40" }, { 180, "80 50 00" }, { 180, "90 50 46" }, { 220, "80 50 00" }, { 220, "80 44 00" }, { 220, "90 44 46" }, { 220, "80 50 40" } } },
        { 30, { { 60, "80 44 00" }, { 60, "90 44 46" }, { 180, "80 44 40" }, { 270, "80 50 00" }, { 270, "90 50 46" }, { 330, "80 50 00" }, { 330, "80 44 00" }, { 330, "90 44 46" }, { 330, "80 50 40" } } },
        { 40, { { 80, "80 44 00" }, { 80, "90 44 46" }, { 240, "80 44 40" }, { 360, "80 50 00" }, { 360, "90 50 46" }, { 440, "80 50 00" }, { 440, "80 44 00" }, { 440, "90 44 46" }, { 440, "80 50 40" } } },
        { 50, { { 100, "80 44 00" }, { 100, "90 44 46" }, { 300, "80 44 40" }, { 450, "80 50 00" }, { 450, "90 50 46" }, { 550, "80 50 00" }, { 550, "80 44 00" }, { 550, "90 44 46" }, { 550, "80 50 40" } } },
    } },
    { "qHoldOctaveExcursion", {
        { 10, { { 20, "80 44 00" }, { 20, "90 44 46" }, { 60, "80 44 40" }, { 90, "80 50 00" }, { 90, "90 50 46" }, { 111, "80 50 00" }, { 111, "80 44 00" }, { 111, "90 44 46" }, { 111, "80 50 40" } } },
        { 20, { { 40, "80 44 00" }, { 40, "90 44 46" }, { 120, "80 44 40" }, { 180, "80 50 00" }, { 180, "90 50 46" }, { 220, "80 50 00" }, { 220, "80 44 00" }, { 220, "90 44 46" }, { 220, "80 50 40" } } },
        { 30, { { 60, "80 44 00" }, { 60, "90 44 46" }, { 180, "80 44 40" }, { 270, "80 50 00" }, { 270, "90 50 46" }, { 330, "80 50 00" }, { 330, "80 44 00" }, { 330, "90 44 46" }, { 330, "80 50 40" } } },
        { 40, { { 80, "80 44 00" }, { 80, "90 44 46" }, { 240, "80 44 40" }, { 360, "80 50 00" }, { 360, "90 50 46" }, { 441, "80 50 00" }, { 441, "80 44 00" }, { 441, "90 44 46" }, { 441, "80 50 40" } } },
        { 50, { { 100, "80 44 00" }, { 100, "90 44 46" }, { 300, "80 44 40" }, { 450, "80 50 00" }, { 450, "90 50 46" }, { 551, "80 50 00" }, { 551, "80 44 00" }, { 551, "90 44 46" }, { 551, "80 50 40" } } },
    } },
    { "autoRepeatWhileLifting", {
        { 10, { { 20, "80 44 00" }, { 20, "90 44 46" }, { 161, "80 44 00" }, { 161, "80 43 00" }, { 161, "90 43 46" }, { 161, "80 44 40" }, { 300, "80 43 40" }, { 301, "80 43 40" }, { 331, "80 43 40" }, { 331, "80 43 40" } } },
        { 20, { { 40, "80 44 00" }, { 40, "90 44 46" }, { 170, "80 44 00" }, { 170, "80 43 00" }, { 170, "90 43 46" }, { 170, "80 44 40" }, { 300, "80 43 40" }, { 302, "80 43 40" }, { 362, "80 43 40" }, { 362, "80 43 40" } } },
        { 30, { { 60, "80 44 00" }, { 60, "90 44 46" }, { 180, "80 44 00" }, { 180, "80 43 00" }, { 180, "90 43 46" }, { 180, "80 44 40" }, { 300, "80 43 40" }, { 302, "80 43 40" }, { 392, "80 43 40" }, { 392, "80 43 40" } } },
        { 40, { { 80, "80 44 00" }, { 80, "90 44 46" }, { 191, "80 44 00" }, { 191, "80 43 00" }, { 191, "90 43 46" }, { 191, "80 44 40" }, { 300, "80 43 40" }, { 301, "80 43 40" }, { 381, "80 43 40" }, { 381, "80 43 40" } } },
        { 50, { { 100, "80 44 00" }, { 100, "90 44 46" }, { 201, "80 44 00" }, { 201, "80 43 00" }, { 201, "90 43 46" }, { 201, "80 44 40" }, { 300, "80 43 40" }, { 301, "80 43 40" }, { 351, "80 43 40" }, { 351, "80 43 40" } } },
    } },
    { "tapWithOctaveKeyHeld", {
        { 10, { { 25, "80 50 40" }, { 30, "80 50 00" }, { 30, "90 50 46" }, { 60, "80 50 40" }, { 60, "80 50 40" } } },
        { 20, { { 50, "80 50 40" }, { 60, "80 50 00" }, { 60, "90 50 46" }, { 120, "80 50 40" }, { 120, "80 50 40" } } },
        { 30, { { 75, "80 50 40" }, { 90, "80 50 00" }, { 90, "90 50 46" }, { 180, "80 50 40" }, { 180, "80 50 40" } } },
        { 40, { { 100, "80 50 40" }, { 120, "80 50 00" }, { 120, "90 50 46" }, { 200, "80 50 40" }, { 200, "80 50 40" } } },
        { 50, { { 125, "80 50 40" }, { 150, "80 50 00" }, { 150, "90 50 46" }, { 200, "80 50 40" }, { 200, "80 50 40" } } },
    } },
    { "tapThenGlobalOctave", {
        { 10, { { 16, "80 44 40" }, { 20, "80 44 00" }, { 20, "90 44 46" }, { 50, "80 44 40" }, { 50, "80 44 40" } } },
        { 20, { { 32, "80 44 40" }, { 40, "80 44 00" }, { 40, "90 44 46" }, { 100, "80 44 40" }, { 100, "80 44 40" } } },
        { 30, { { 46, "80 44 40" }, { 60, "80 44 00" }, { 60, "90 44 46" }, { 150, "80 44 40" }, { 150, "80 44 40" } } },
        { 40, { { 62, "80 44 40" }, { 80, "80 44 00" }, { 80, "90 44 46" }, { 160, "80 44 40" }, { 160, "80 44 40" } } },
        { 50, { { 76, "80 44 40" }, { 100, "80 44 00" }, { 100, "90 44 46" }, { 150, "80 44 40" }, { 150, "80 44 40" } } },
    } },

};

std::vector<TimedMessage> play (const Figure& figure, int latency)
{
    Rig rig;
    rig.instrument.onLatencyChanged (latency);
    const auto start = rig.clock.nowMs();
    figure.play (rig, latency);

    std::vector<TimedMessage> wire;

    for (const auto& m : rig.wire.messages)
        wire.push_back ({ (std::int32_t) (m.time - start), toHex (m.message) });

    return wire;
}

TEST (MusicalFigures, EachFigureSendsItsExactWireAtEveryLatency)
{
    for (const auto& figure : figures)
        for (const auto& [latency, expected] : expectedWires.at (figure.name))
            EXPECT_EQ (play (figure, latency), expected) << figure.name << " at latency " << latency;
}

/** The notes still sounding on a wire. */
std::map<int, std::uint32_t> soundingOn (const Wire& wire)
{
    std::map<int, std::uint32_t> sounding;

    for (const auto& sent : wire.messages)
    {
        const auto& m = sent.message;

        if (m.isNoteOn())
            sounding.emplace (m.data1(), sent.time);
        else if (m.isNoteOff())
            sounding.erase (m.data1());
        else if (m.isController() && m.data1() == 123)
            sounding.clear();
    }

    return sounding;
}

TEST (MusicalFigures, AStaccatoNoteAndAQuickFigureNeverStrandTheFirstNote)
{
    // The staccato figure above over a grid of timings: the tap held one to two latencies, a gap
    // before the next fingering, and a finger added to it. While the last note is still held, the
    // tap must have ended; and once a tick has seen every key up, the tap must have sounded.
    for (int latency = 10; latency <= 50; latency += 10)
    {
        int stranded = 0, silent = 0, runs = 0;
        std::string firstFault;

        const int step = latency / 10 + 1;

        for (int hold = latency; hold <= 2 * latency; hold += 2 * step)
            for (int gap = 0; gap <= 2 * latency; gap += 2 * step)
                for (int added = 0; added <= 2 * latency; added += 2 * step)
                {
                    Rig rig;
                    rig.instrument.onLatencyChanged (latency);
                    rig.press ("asdf");
                    rig.advance ((std::uint32_t) hold);
                    rig.releaseAll();
                    rig.advance ((std::uint32_t) gap);
                    rig.press ("df");
                    rig.advance ((std::uint32_t) added);
                    rig.press ("s");
                    rig.advance (6 * (std::uint32_t) latency + 100);
                    ++runs;

                    const auto describe = "hold " + std::to_string (hold) + ", gap " + std::to_string (gap)
                                        + ", finger added after " + std::to_string (added) + "\n" + rig.wire.dump();

                    if (soundingOn (rig.wire).count (68) > 0 && ++stranded == 1)
                        firstFault = "68 stranded: " + describe;

                    const bool struck = std::any_of (rig.wire.messages.begin(), rig.wire.messages.end(),
                                                     [] (const SentMessage& m) { return m.message == test::NoteMessages::noteOn (1, 68, 70); });

                    if (gap >= 2 && ! struck && ++silent == 1 && firstFault.empty())
                        firstFault = "68 never sounded: " + describe;
                }

        EXPECT_EQ (stranded, 0) << "latency " << latency << ", " << runs << " runs\n" << firstFault;
        EXPECT_EQ (silent, 0) << "latency " << latency << ", " << runs << " runs\n" << firstFault;
    }
}

} // namespace
} // namespace quill::test
