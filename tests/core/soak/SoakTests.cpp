// No-stuck-notes soak: a seeded random player drives the whole instrument through the rig on the
// virtual clock (chords from the fingering table, stray keys, partial releases, taps shorter than
// the latency, mode keys, octave keys, both holds, latency changes, focus loss, MIDI on and off).
// Every phase ends with all keys up and both holds off; the wire must then fall silent within
// 2 x latency + 600 ms, and every message on it must be well formed.
//
// QUILL_SOAK_SEED and QUILL_SOAK_EVENTS override the seed and the number of events;
// QUILL_SOAK_TRANSCRIPT names a file for the transcript of the run (see SoakSupport.h).

#include "SoakSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

/** Watches the wire: checks every message and follows which notes sound. */
class WireMonitor
{
public:
    struct Figures
    {
        std::uint64_t messages = 0;
        std::uint64_t noteOns = 0;
        std::uint32_t longestSilenceMs = 0;
    };

    /** Reads the messages that arrived since the last call. */
    void consume (const Wire& wire, std::vector<std::string>& problems)
    {
        for (; next < wire.messages.size(); ++next)
        {
            const auto& sent = wire.messages[next];
            const auto& m = sent.message;
            ++figures.messages;

            if (const auto late = lateness (sent); ! late.empty())
                problems.push_back (late);

            if (const auto fault = malformation (m); ! fault.empty())
            {
                problems.push_back ("malformed message " + toHex (m) + " at " + std::to_string (sent.time) + ": " + fault);
                continue;
            }

            if (m.isNoteOn())
            {
                ++figures.noteOns;
                sounding.emplace (m.data1(), sent.time); // keeps the earliest unended note-on
            }
            else if (m.isNoteOff())
            {
                end (m.data1(), sent.time);
            }
            else if (m.isController() && m.channel() == 1 && m.data1() == 123)
            {
                while (! sounding.empty())
                    end (sounding.begin()->first, sent.time);
            }
        }
    }

    /** From now on, ends count as time to silence measured from releaseTime. */
    void startSilenceWatch (std::uint32_t releaseTime)
    {
        watchStart = releaseTime;
        watching = true;
        lastEnd = releaseTime;
    }

    std::uint32_t stopSilenceWatch()
    {
        watching = false;
        const auto silence = lastEnd - watchStart;
        figures.longestSilenceMs = std::max (figures.longestSilenceMs, silence);
        return silence;
    }

    /** The notes still sounding, with the time of their note-on. */
    const std::map<int, std::uint32_t>& soundingNotes() const { return sounding; }
    void forget (int note) { sounding.erase (note); }
    /** The wire was emptied: start reading it from the front again. */
    void rewind() { next = 0; }

    Figures figures;

private:
    void end (int note, std::uint32_t time)
    {
        if (sounding.erase (note) > 0 && watching && static_cast<std::int32_t> (time - lastEnd) > 0)
            lastEnd = time;
    }

    std::size_t next = 0;
    std::map<int, std::uint32_t> sounding;
    bool watching = false;
    std::uint32_t watchStart = 0, lastEnd = 0;
};

/** A seeded random player. */
class Player
{
public:
    Player (Rig& r, std::uint64_t seed) : rig (r), random (seed)
    {
        for (const auto& [keys, note] : rig.instrument.fingeringTable)
        {
            std::string chord;

            for (const auto& name : keys)
                chord += name == "space" ? '_' : name[0];

            chords.push_back (chord);
        }
    }

    std::uint64_t events = 0;
    std::vector<std::string> trail; ///< what the player did in the current phase

    /** One random action. */
    void act()
    {
        const int roll = uniform (0, 999);

        if      (roll < 260) playChord();
        else if (roll < 380) pressKey (randomKey());
        else if (roll < 560) releaseSome();
        else if (roll < 640) releaseEverything();
        else if (roll < 720) tap();
        else if (roll < 770) pressKey (pick (std::string ("123")));
        else if (roll < 810) pressKey (pick (std::string ("bhuvgy")));
        else if (roll < 840) pressKey (pick (std::string ("890")));
        else if (roll < 880) arrow();
        else if (roll < 910) pressKey ('q');
        else if (roll < 930) holdToggle (uniform (0, 1) == 1);
        else if (roll < 950) latency();
        else if (roll < 965) modifier();
        else if (roll < 975) focus();
        else if (roll < 990) midiToggle (uniform (0, 5) != 0);
        else                 midiToggle (true);
    }

    /** Time between actions: mostly a few milliseconds, sometimes a pause. */
    void pause()
    {
        const int roll = uniform (0, 999);
        std::uint32_t ms;

        if      (roll < 850) ms = (std::uint32_t) uniform (0, 16);
        else if (roll < 975) ms = (std::uint32_t) uniform (16, 120);
        else if (roll < 998) ms = (std::uint32_t) uniform (120, 400);
        else                 ms = (std::uint32_t) uniform (1200, 2500);

        advance (ms);
    }

    /** All keys up, both holds off; returns the time at which that was reached. */
    std::uint32_t endPhase()
    {
        if (rig.modifierDown)
            note ("shift up"), rig.setModifierDown (false);

        note ("release all"), rig.releaseAll();
        held.clear();
        auto& in = rig.instrument;

        if (in.sounding.noteHold.isOn())
        {
            if (uniform (0, 1) == 0)
                note ("left arrow"), rig.pressArrow (KeyCodes::leftKey);
            else
                holdToggle (false);
        }

        // The Q key toggles at most every 301 ms.
        for (int attempt = 0; in.sounding.qHold.isOn() && attempt < 3; ++attempt)
        {
            if (attempt > 0)
                advance (310);

            note ("q (end hold)"), rig.press ("q");
            rig.release ("q");
        }

        return rig.clock.nowMs();
    }

    void advance (std::uint32_t ms)
    {
        if (! tracing)
        {
            if (ms > 0)
                rig.advance (ms);

            return;
        }

        for (std::uint32_t i = 0; i < ms; ++i)
        {
            rig.advance (1);
            collectTrace();
        }
    }

    void note (const std::string& what)
    {
        ++events;
        trail.push_back (std::to_string (rig.clock.nowMs()) + " " + what);

        if (tracing)
        {
            collectTrace();
            trace.push_back (trail.back() + " <<< player");
        }
    }

    /** With tracing on, every log line and wire message is kept with its time, millisecond by millisecond. */
    void collectTrace()
    {
        for (; tracedLines < rig.log.lines.size(); ++tracedLines)
            trace.push_back (std::to_string (rig.clock.nowMs()) + " | " + rig.log.lines[tracedLines]);

        for (; tracedMessages < rig.wire.messages.size(); ++tracedMessages)
            trace.push_back (std::to_string (rig.wire.messages[tracedMessages].time) + " wire " + toHex (rig.wire.messages[tracedMessages].message));
    }

    void resetTrace()
    {
        trace.clear();
        tracedLines = 0;
        tracedMessages = 0;
    }

    bool tracing = false;
    std::vector<std::string> trace;
    std::size_t tracedLines = 0, tracedMessages = 0;

private:
    int uniform (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); }

    template <typename Container>
    typename Container::value_type pick (const Container& c) { return c[(std::size_t) uniform (0, (int) c.size() - 1)]; }

    static constexpr const char* playableKeys = "asdfwertzxc4iop[]jkl;nm,._";

    char randomKey()
    {
        static const std::string pool = std::string (playableKeys) + "bhuvgy123ql/'5-";
        return pick (pool);
    }

    static std::string describe (char c) { return c == '_' ? std::string ("space") : std::string (1, c); }

    void pressKey (char c)
    {
        note ("press " + describe (c));
        rig.press (std::string (1, c));
        held.insert (c);
    }

    void releaseKey (char c)
    {
        note ("release " + describe (c));
        rig.release (std::string (1, c));
        held.erase (c);
    }

    /** Moves to a fingering: keys pressed a few ms apart, old keys let go before, after or never. */
    void playChord()
    {
        const auto chord = pick (chords);
        const int style = uniform (0, 2);

        auto releaseOthers = [&] {
            for (char c : std::set<char> (held))
                if (chord.find (c) == std::string::npos)
                {
                    releaseKey (c);
                    advance ((std::uint32_t) uniform (0, 6));
                }
        };

        if (style == 0)
            releaseOthers();

        for (char c : chord)
        {
            if (held.count (c) == 0)
                pressKey (c);

            advance ((std::uint32_t) uniform (0, 8));
        }

        if (style == 1)
            releaseOthers();
    }

    void releaseSome()
    {
        if (held.empty())
            return;

        const int count = uniform (1, (int) held.size());

        for (int i = 0; i < count; ++i)
        {
            releaseKey (pick (std::vector<char> (held.begin(), held.end())));
            advance ((std::uint32_t) uniform (0, 5));
        }
    }

    void releaseEverything()
    {
        note ("release all");
        rig.releaseAll();
        held.clear();
    }

    /** A chord or a key let go again before the latency has run out. */
    void tap()
    {
        const auto keys = uniform (0, 1) == 0 ? pick (chords) : std::string (1, pick (std::string (playableKeys)));

        for (char c : keys)
            if (held.count (c) == 0)
                pressKey (c);

        advance ((std::uint32_t) uniform (0, std::max (0, rig.instrument.settings.latencyMs - 1)));

        for (char c : keys)
            if (held.count (c) > 0)
                releaseKey (c);
    }

    void arrow()
    {
        static const int arrows[] = { KeyCodes::upKey, KeyCodes::downKey, KeyCodes::leftKey, KeyCodes::rightKey };
        static const char* names[] = { "up", "down", "left", "right" };
        const int i = uniform (0, 3);
        note (std::string (names[i]) + " arrow");
        rig.pressArrow (arrows[i]);
    }

    void holdToggle (bool on)
    {
        note (std::string ("hold switch ") + (on ? "on" : "off"));
        rig.panel.setToggleState (Toggle::hold, on);
        rig.instrument.onHoldToggleClicked (on);
    }

    void midiToggle (bool on)
    {
        note (std::string ("MIDI switch ") + (on ? "on" : "off"));
        rig.panel.setToggleState (Toggle::midi, on);
        rig.instrument.onMidiToggleClicked (on);
    }

    void latency()
    {
        const int value = 10 + 5 * uniform (0, 8);
        note ("latency " + std::to_string (value));
        rig.instrument.onLatencyChanged (value);
    }

    void modifier()
    {
        note (rig.modifierDown ? "shift up" : "shift down");
        rig.setModifierDown (! rig.modifierDown);
    }

    void focus()
    {
        note ("focus lost");
        rig.instrument.focusLost();
        advance ((std::uint32_t) uniform (0, 50));
        note ("focus gained");
        rig.instrument.focusGained();
    }

    Rig& rig;
    std::mt19937_64 random;
    std::vector<std::string> chords;
    std::set<char> held;
};

std::string tail (const std::vector<std::string>& lines, std::size_t count)
{
    std::ostringstream text;
    const auto from = lines.size() > count ? lines.size() - count : 0;

    for (auto i = from; i < lines.size(); ++i)
        text << "  " << lines[i] << "\n";

    return text.str();
}

TEST (Soak, EveryNoteEndsSoonAfterTheKeysAndHoldsAreLetGo)
{
    const auto seed = envOr ("QUILL_SOAK_SEED", 20240611);
    const auto targetEvents = envOr ("QUILL_SOAK_EVENTS", 100000);

    Rig rig;
    SoakTranscript transcript (rig);
    const auto startTime = rig.clock.nowMs();
    Player player (rig, seed);
    player.tracing = envOr ("QUILL_SOAK_TRACE", 0) != 0;
    WireMonitor monitor;
    std::vector<std::string> problems;
    std::mt19937 phaseRandom ((std::uint32_t) seed);

    std::uint64_t phases = 0, failures = 0;

    while (player.events < targetEvents)
    {
        ++phases;
        player.trail.clear();
        rig.log.clear();
        player.resetTrace();

        const auto phaseLength = std::uniform_int_distribution<int> (5, 200) (phaseRandom);

        for (int i = 0; i < phaseLength; ++i)
        {
            player.act();
            player.pause();
        }

        const auto released = player.endPhase();
        const auto latency = static_cast<std::uint32_t> (rig.instrument.settings.latencyMs);
        const auto allowed = 2 * latency + 600;

        monitor.consume (rig.wire, problems);
        monitor.startSilenceWatch (released);

        // Let it settle past the allowed time, then look at what still sounds.
        rig.advance (allowed + 1);
        monitor.consume (rig.wire, problems);

        const auto stuck = monitor.soundingNotes();
        const auto silence = monitor.stopSilenceWatch();

        if (! stuck.empty() || silence > allowed)
        {
            ++failures;
            std::ostringstream report;
            report << "phase " << phases << " (seed " << seed << "): all keys and holds released at " << released
                   << ", latency " << latency << ", allowed " << allowed << " ms, last note ended after " << silence << " ms\n";

            for (const auto& [note, since] : stuck)
                report << "  note " << note << " still sounding (note-on at " << since << ")\n";

            // Follow the stuck notes a little longer to see which safety net, if any, ends them.
            rig.advance (5000);
            monitor.consume (rig.wire, problems);

            for (const auto& [note, since] : stuck)
                if (monitor.soundingNotes().count (note) > 0)
                    report << "  note " << note << " still sounding 5 s later\n";

            report << "state: currentNote " << rig.instrument.sounding.currentNote() << ", heldNote " << rig.instrument.sounding.noteHold.note()
                   << ", noteHoldMode " << rig.instrument.sounding.noteHold.isOn() << ", qHoldActive " << rig.instrument.sounding.qHold.isOn()
                   << ", midiActive " << rig.instrument.settings.midiActive << ", timer running " << rig.panel.timerRunning
                   << ", idle " << (rig.clock.nowMs() - rig.instrument.scheduler.lastActivityTime()) << " ms, tracked";

            for (auto n : rig.instrument.sounding.trackedNotes())
                report << " " << n;

            report << ", keys " << keyList (rig.instrument.heldKeys.activeKeys()) << "\n";
            report << "player, last actions:\n" << tail (player.trail, 40);
            report << "log, last lines:\n" << tail (rig.log.lines, 80);

            if (player.tracing)
            {
                player.collectTrace();
                report << "trace:\n" << tail (player.trace, 100000);
            }

            if (failures <= envOr ("QUILL_SOAK_REPORTS", 3))
                ADD_FAILURE() << report.str();

            // Carry on with a clean wire so that one fault is not counted again.
            for (const auto& [note, since] : std::map<int, std::uint32_t> (monitor.soundingNotes()))
                monitor.forget (note);
        }

        for (std::size_t i = 0; i < problems.size() && i < 5; ++i)
            ADD_FAILURE() << problems[i];

        failures += problems.size();
        problems.clear();

        // A short breath between phases, and a fresh wire to keep memory flat.
        rig.advance (50);
        monitor.consume (rig.wire, problems);
        rig.wire.clear();
        monitor.rewind();
    }

    std::cout << "[soak] seed " << seed << ": " << player.events << " events in " << phases << " phases, "
              << (rig.clock.nowMs() - startTime) / 1000 << " s of playing time, "
              << monitor.figures.noteOns << " note-ons, " << monitor.figures.messages << " messages, "
              << "longest time to silence " << monitor.figures.longestSilenceMs << " ms, " << failures << " failing phases\n";

    EXPECT_EQ (failures, 0u);
}

} // namespace
} // namespace quill::test
