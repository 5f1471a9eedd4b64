// Speed of the instrument core on the virtual clock: a seeded player plays phrases the way
// people play (table fingerings, legato and staccato changes, auto-repeat, octave keys, Q, holds,
// and the controls between phrases), and the program times
//   - every key event: the key-state change and the key press, through chord resolution and
//     whatever note decision and output they cause at once;
//   - every scheduler tick: the due note-ons and note-offs, the decisions and the output;
//   - the whole run, player included: the soak's events per second with no checks;
//   - a tick with nothing held, nothing queued and nothing due.
// Each figure is the median of several runs. The output is a Markdown table.
//
//   quill_core_bench [events per run (100000)] [runs (5)] [seed]

#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

using SteadyClock = std::chrono::steady_clock;

double secondsSince (SteadyClock::time_point start)
{
    return std::chrono::duration<double> (SteadyClock::now() - start).count();
}

struct Figures
{
    std::uint64_t playerEvents = 0, keyEvents = 0, ticks = 0, messages = 0;
    double keySeconds = 0, tickSeconds = 0, wallSeconds = 0;
    std::uint64_t virtualMs = 0;
};

/** The soak's musical player without its checker: the same kinds of actions, timed instead of checked. */
class Player
{
public:
    Player (Rig& r, Figures& f, std::uint64_t seed) : rig (r), figures (f), random (seed)
    {
        for (const auto& [keys, note] : rig.instrument.fingeringTable)
        {
            std::string chord;

            for (const auto& name : keys)
                chord += name == "space" ? '_' : name[0];

            chords.push_back (chord);
        }

        rig.panel.onTimer = [this]
        {
            const auto start = SteadyClock::now();
            rig.instrument.timerCallback();
            figures.tickSeconds += secondsSince (start);
            ++figures.ticks;
        };
    }

    void phrase()
    {
        const int length = uniform (3, 12);

        for (int i = 0; i < length; ++i)
        {
            if (uniform (0, 2) == 0)
                staccatoTo (nextChord());
            else
                legatoTo (nextChord());

            sustain();

            if (uniform (0, 15) == 0)
                qKey();
        }

        releaseAll();
        endHolds();
        step ((std::uint32_t) uniform (0, 3 * latency()));
        betweenPhrases();
        endHolds();

        // Let the phrase die away, then drop what the log and the wire collected, as a host
        // writes its log out and a port sends its bytes.
        step ((std::uint32_t) (4 * latency() + 400));
        figures.messages += rig.wire.messages.size();
        rig.log.clear();
        rig.wire.clear();
    }

private:
    int uniform (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); }
    int latency() const { return rig.instrument.settings.latencyMs; }

    template <typename Container>
    typename Container::value_type pick (const Container& c) { return c[(std::size_t) uniform (0, (int) c.size() - 1)]; }

    void step (std::uint32_t ms)
    {
        rig.advance (ms);
        figures.virtualMs += ms;
    }

    template <typename Action>
    void timedKey (Action&& action)
    {
        ++figures.playerEvents;
        ++figures.keyEvents;
        const auto start = SteadyClock::now();
        action();
        figures.keySeconds += secondsSince (start);
    }

    std::string nextChord()
    {
        auto chord = pick (chords);

        if (uniform (0, 7) == 0)
            chord += pick (std::string ("bhuvgy"));

        return chord;
    }

    void press (char c)
    {
        timedKey ([&] { rig.press (std::string (1, c)); });
        held.insert (c);
        lastPressed = c;
    }

    void release (char c)
    {
        timedKey ([&] { rig.release (std::string (1, c)); });
        held.erase (c);
    }

    void legatoTo (const std::string& chord)
    {
        std::vector<std::pair<bool, char>> moves; // true: press

        for (char c : std::set<char> (held))
            if (chord.find (c) == std::string::npos)
                moves.push_back ({ false, c });

        for (char c : chord)
            if (held.count (c) == 0)
                moves.push_back ({ true, c });

        std::shuffle (moves.begin(), moves.end(), random);

        for (auto [down, c] : moves)
        {
            down ? press (c) : release (c);
            step ((std::uint32_t) uniform (0, 8));
        }
    }

    void staccatoTo (const std::string& chord)
    {
        for (char c : std::set<char> (held))
        {
            release (c);
            step ((std::uint32_t) uniform (0, 3));
        }

        step ((std::uint32_t) uniform (0, 2 * latency()));

        for (char c : chord)
        {
            press (c);
            step ((std::uint32_t) uniform (0, 8));
        }
    }

    void sustain()
    {
        const auto length = (std::uint32_t) uniform (latency(), 4 * latency());

        if (uniform (0, 2) != 0 || held.empty())
        {
            step (length);
            return;
        }

        // Auto-repeat after a short delay, every 25 to 40 ms.
        const auto period = (std::uint32_t) uniform (25, 40);
        std::uint32_t elapsed = std::min (length, (std::uint32_t) uniform (0, 20));
        step (elapsed);

        while (elapsed + period <= length)
        {
            step (period);
            elapsed += period;

            if (held.count (lastPressed) > 0)
                timedKey ([&] { rig.repeatKey (lastPressed); });
        }

        step (length - elapsed);
    }

    void releaseAll()
    {
        for (char c : std::set<char> (held))
        {
            release (c);
            step ((std::uint32_t) uniform (0, 4));
        }
    }

    void qKey()
    {
        timedKey ([&] { rig.press ("q"); });
        step ((std::uint32_t) uniform (20, 80));
        timedKey ([&] { rig.release ("q"); });
    }

    void endHolds()
    {
        auto& in = rig.instrument;

        if (in.sounding.noteHold.isOn())
            timedKey ([&] { rig.pressArrow (KeyCodes::leftKey); });

        for (int attempt = 0; in.sounding.qHold.isOn() && attempt < 3; ++attempt)
        {
            if (attempt > 0)
                step (310);

            timedKey ([&] { rig.press ("q"); });
            timedKey ([&] { rig.release ("q"); });
        }

        step (1);
    }

    void betweenPhrases()
    {
        auto& in = rig.instrument;
        const int roll = uniform (0, 99);
        ++figures.playerEvents;

        if (roll < 30)
            return;

        if (roll < 40)
        {
            rig.panel.setToggleState (Toggle::alto, ! in.settings.transposition.isEbAlto());
            in.onAltoToggleClicked (! in.settings.transposition.isEbAlto());
        }
        else if (roll < 50)
        {
            rig.panel.setToggleState (Toggle::tenor, ! in.settings.transposition.isBbTenor());
            in.onTenorToggleClicked (! in.settings.transposition.isBbTenor());
        }
        else if (roll < 58)
        {
            rig.panel.setToggleState (Toggle::bass, ! in.settings.bassRowMode);
            in.onBassToggleClicked (! in.settings.bassRowMode);
        }
        else if (roll < 66)
        {
            const int id = uniform (1, 12);
            rig.panel.shownTransposition = Transposition (id - 1);
            in.onKeyListChanged (Transposition (id - 1), "key " + std::to_string (id));
        }
        else if (roll < 72)
        {
            rig.panel.setToggleState (Toggle::midi, false);
            in.onMidiToggleClicked (false);
            step ((std::uint32_t) uniform (0, 200));
            rig.panel.setToggleState (Toggle::midi, true);
            in.onMidiToggleClicked (true);
        }
        else if (roll < 80)
        {
            in.onLatencyChanged (10 + 5 * uniform (0, 8));
        }
        else if (roll < 90)
        {
            timedKey ([&] { rig.pressArrow (KeyCodes::rightKey); });
        }
        else
        {
            in.focusLost();
            rig.downCodes.clear();
            held.clear();
            step ((std::uint32_t) uniform (0, 300));
            in.focusGained();
        }

        step ((std::uint32_t) uniform (0, 50));
    }

    Rig& rig;
    Figures& figures;
    std::mt19937_64 random;
    std::vector<std::string> chords;
    std::set<char> held;
    char lastPressed = 0;
};

Figures playRun (std::uint64_t events, std::uint64_t seed)
{
    Rig rig;
    Figures figures;
    Player player (rig, figures, seed);
    const auto start = SteadyClock::now();

    while (figures.playerEvents < events)
        player.phrase();

    figures.wallSeconds = secondsSince (start);
    rig.instrument.shutDown();
    return figures;
}

/** Nanoseconds per tick with nothing held, queued or due, the timer callback called directly. */
double idleTickNs (std::uint64_t ticks)
{
    Rig rig;
    rig.advance (1000);
    const auto start = SteadyClock::now();

    for (std::uint64_t i = 0; i < ticks; ++i)
    {
        rig.clock.set (rig.clock.nowMs() + 2);
        rig.instrument.timerCallback();
    }

    const auto seconds = secondsSince (start);
    rig.instrument.shutDown();
    return seconds * 1e9 / (double) ticks;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string rate (double perSecond)
{
    char text[32];

    if (perSecond >= 1e6)
        std::snprintf (text, sizeof text, "%.2f M", perSecond / 1e6);
    else
        std::snprintf (text, sizeof text, "%.0f k", perSecond / 1e3);

    return text;
}

} // namespace
} // namespace quill::test

int main (int argc, char** argv)
{
    using namespace quill::test;

    const std::uint64_t events = argc > 1 ? std::strtoull (argv[1], nullptr, 10) : 100000;
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;
    const std::uint64_t seed = argc > 3 ? std::strtoull (argv[3], nullptr, 10) : 20261213;

    if (events == 0)
    {
        std::fprintf (stderr, "usage: quill_core_bench [events per run] [runs] [seed]\n");
        return 2;
    }

    std::vector<double> keyNs, keyRate, tickNs, tickRate, soakRate, virtualSpeed, idleNs;
    Figures last;

    for (int run = 0; run < runs; ++run)
    {
        last = playRun (events, seed);
        keyNs.push_back (last.keySeconds * 1e9 / (double) last.keyEvents);
        keyRate.push_back ((double) last.keyEvents / last.keySeconds);
        tickNs.push_back (last.tickSeconds * 1e9 / (double) last.ticks);
        tickRate.push_back ((double) last.ticks / last.tickSeconds);
        soakRate.push_back ((double) last.playerEvents / last.wallSeconds);
        virtualSpeed.push_back ((double) last.virtualMs / 1000.0 / last.wallSeconds);
        idleNs.push_back (idleTickNs (200000));
    }

    std::printf ("| Core figure (median of %d runs, %llu player events each, seed %llu) | Value |\n", runs,
                 (unsigned long long) events, (unsigned long long) seed);
    std::printf ("|---|---|\n");
    std::printf ("| key events per second (key-state change + key press, resolution, decisions, output) | %s |\n",
                 rate (median (keyRate)).c_str());
    std::printf ("| ns per key event | %.0f |\n", median (keyNs));
    std::printf ("| scheduler ticks per second (due messages, decisions, output) | %s |\n", rate (median (tickRate)).c_str());
    std::printf ("| ns per tick, over the run (playing and the pauses between phrases) | %.0f |\n", median (tickNs));
    std::printf ("| ns per tick, idle (nothing held, queued or due) | %.0f |\n", median (idleNs));
    std::printf ("| soak player events per second (player, keys, controls, ticks; no checks) | %s |\n",
                 rate (median (soakRate)).c_str());
    std::printf ("| virtual seconds played per second | %.0f |\n", median (virtualSpeed));
    std::printf ("| per run: key events / ticks / messages out / virtual time | %llu / %llu / %llu / %.0f s |\n",
                 (unsigned long long) last.keyEvents, (unsigned long long) last.ticks,
                 (unsigned long long) last.messages, (double) last.virtualMs / 1000.0);
    return 0;
}
