// Musical soak: a seeded player plays phrases the way people play, and every millisecond of the
// virtual clock the wire is checked against what the player is doing:
//   - every note that sounds is the current note or a held one, or stops within a few latencies
//     of ceasing to be (a quick tap, a legato overlap, a safety release);
//   - a fingering held past its resolution sounds, unless a hold or the MIDI switch says otherwise;
//   - a controller reset ends notes only where one is sent on purpose (focus loss, transposition
//     switch, cleanup); notes left for the panic to find are faults;
//   - every message is well formed, none names note 127 (no fingering plays it: a message for it is
//     a "no note" that leaked out), and after the last key and hold are let go everything falls
//     silent; after shutdown nothing sounds;
//   - a fingering held still is struck once: its note never starts again while its keys stay put.
// The player: phrases of table fingerings, notes held one to four latencies, legato changes with
// fingers landing and lifting a few ms apart, staccato gaps of up to two latencies, octave keys,
// auto-repeat streams of 25 to 40 ms on held keys, both holds and Q, and between phrases the
// controls (transposition switches, bass, key list, MIDI switch, latency), focus loss and a
// replaced output; within phrases, the same fingering repeated after a short gap, a global octave
// key pressed under a held fingering, and the key list, the MIDI switch or the latency used while
// a note waits in the queue. Now and then the
// machine stalls the program for up to 15 ms, as a busy one does, and the tick that fell due
// meanwhile comes late; right after some legato changes it stalls for up to 60 ms. The run starts
// shortly before the millisecond counter wraps to 0.
//
// QUILL_SOAK_SEED and QUILL_SOAK_EVENTS override the seed and the number of events;
// QUILL_SOAK_TRANSCRIPT names a file for the transcript of the run (see SoakSupport.h).

#include "SoakSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

std::string tail (const std::vector<std::string>& lines, std::size_t count)
{
    std::ostringstream text;
    const auto from = lines.size() > count ? lines.size() - count : 0;

    for (auto i = from; i < lines.size(); ++i)
        text << "  " << lines[i] << "\n";

    return text.str();
}

struct Figures
{
    std::uint64_t events = 0, phrases = 0, notes = 0, messages = 0, stalls = 0, longStalls = 0, queuedControls = 0, repeats = 0;
    std::uint32_t longestToSilence = 0;  ///< last key or hold let go to the last note-off
    std::uint32_t longestSilentHold = 0; ///< a held fingering past its settling, not sounding
    std::uint32_t longestStray = 0;      ///< a note sounding after it stopped being current or held
};

/** The longest the machine holds the program back now and then while the player plays (a
    busy machine: the X server, a DAW, other programs). The time limits below allow for one. */
constexpr std::uint32_t maxStallMs = 15;

/** The longest stall right after a legato change; the time limits allow for it until the next
    phrase. */
constexpr std::uint32_t maxLongStallMs = 60;

/** Reads the wire and the instrument every millisecond and records what breaks the rules above. */
class Checker
{
public:
    Checker (Rig& r) : rig (r) {}

    /** The player holds exactly this fingering from now on (empty: none to check). Strikes of
        its note are counted from one latency on, or from now when only a control changed. */
    void fingeringSettled (bool checkable, bool keysMoved = true)
    {
        holdCheckable = checkable;
        settledAt = rig.clock.nowMs();
        countStrikesFrom = settledAt + (keysMoved ? static_cast<std::uint32_t> (rig.instrument.settings.latencyMs) : 0u);
        soundedSinceSettled = false;
        strikesThisSettling.clear();
        restruckReported = false;
    }

    /** A stall longer than the usual ones happened: the limits allow for it until cleared. */
    std::uint32_t stallAllowance = maxStallMs;

    void check()
    {
        const auto now = rig.clock.nowMs();
        auto& in = rig.instrument;
        readWire (now);

        // Notes that sound without being current or held must end soon: within the quick-tap
        // delay and two latencies, at the longest latency set since the note strayed.
        const auto L = static_cast<std::uint32_t> (in.settings.latencyMs);

        // Under breath play the current note sounds only with breath (or kept by a hold).
        const bool breathPlay = in.settings.breathSource != BreathSource::off;
        const bool currentMaySound = ! breathPlay || in.breath.breathing() || in.sounding.anyHoldOn();

        for (auto& [note, state] : sounding)
        {
            // Without breath nothing but a hold that holds it keeps a note sounding: not the
            // keys, not a tap's timing, not a hold kept for another note.
            if (breathPlay && in.settings.midiActive && ! in.breath.breathing() && ! in.isHeld (note) && ! state.breathlessReported)
            {
                state.breathlessReported = true;
                problem ("note " + std::to_string (note) + " sounds without breath or a hold that holds it");
            }

            if ((note == in.sounding.currentNote() && currentMaySound) || in.isHeld (note))
            {
                state.strayFrom.reset();
                continue;
            }

            if (! state.strayFrom)
            {
                state.strayFrom = now;
                state.strayLatency = in.settings.latencyMs;
            }

            state.strayLatency = std::max (state.strayLatency, in.settings.latencyMs);
            const auto strayAllowance = static_cast<std::uint32_t> (Instrument::offDelayFor (state.strayLatency))
                                      + 2 * static_cast<std::uint32_t> (state.strayLatency) + 20 + stallAllowance;

            const auto stray = now - *state.strayFrom;
            figures.longestStray = std::max (figures.longestStray, stray);

            if (stray > strayAllowance && ! state.reported)
            {
                state.reported = true;
                problem ("note " + std::to_string (note) + " still sounds " + std::to_string (stray)
                         + " ms after it stopped being the current or a held note");
            }
        }

        // A fingering held past its resolution sounds (under breath play, while there is breath).
        if (holdCheckable && in.settings.midiActive && ! in.sounding.noteHold.isOn() && ! in.sounding.qHold.isOn()
            && (! breathPlay || in.breath.breathing()))
        {
            const bool currentSounds = in.sounding.currentNote() != -1 && sounding.count (in.sounding.currentNote()) > 0;

            if (currentSounds)
            {
                if (! soundedSinceSettled)
                    figures.longestSilentHold = std::max (figures.longestSilentHold, now - settledAt);

                soundedSinceSettled = true;
                silentFrom.reset();
            }
            else
            {
                const auto from = soundedSinceSettled ? silentFrom.value_or (now) : settledAt;
                silentFrom = from;
                const auto silent = now - from;
                figures.longestSilentHold = std::max (figures.longestSilentHold, soundedSinceSettled ? silent : now - settledAt);

                if ((soundedSinceSettled ? silent > 2 * L + 10 + stallAllowance : now - settledAt > 3 * L + 20 + stallAllowance) && ! silentHoldReported)
                {
                    silentHoldReported = true;
                    problem ("fingering " + keyList (in.heldKeys.activeKeys()) + "held since " + std::to_string (settledAt)
                             + " is silent (current note " + std::to_string (in.sounding.currentNote()) + ")");
                }
            }
        }
        else
        {
            silentFrom.reset();
        }
    }

    /** A reset sent on purpose may end notes (focus loss, transposition switch, cleanup). */
    bool resetExpected = false;

    bool silent() const { return sounding.empty(); }
    std::uint32_t lastNoteEnd() const { return lastEnd; }
    std::string soundingList() const
    {
        std::string text;

        for (const auto& [note, state] : sounding)
            text += std::to_string (note) + " (since " + std::to_string (state.since) + ") ";

        return text;
    }

    Figures figures;
    std::vector<std::string> problems;
    std::function<std::string()> context; ///< the player's last actions and the last log lines
    std::size_t contexts = 0, contextLimit = 3;
    bool silentHoldReported = false;

    void rewindWire() { next = 0; }

private:
    struct Sounding
    {
        std::uint32_t since = 0;
        std::optional<std::uint32_t> strayFrom;
        int strayLatency = 0;
        bool reported = false;
        bool breathlessReported = false;
    };

    void readWire (std::uint32_t now)
    {
        for (; next < rig.wire.messages.size(); ++next)
        {
            const auto& m = rig.wire.messages[next].message;
            ++figures.messages;

            if (const auto late = lateness (rig.wire.messages[next]); ! late.empty())
                problem (late);

            if (const auto fault = malformation (m); ! fault.empty())
            {
                problem ("malformed message " + toHex (m) + ": " + fault);
                continue;
            }

            if ((m.isNoteOn() || m.isNoteOff()) && m.data1() == 127)
                problem ("a message for note 127, which no fingering plays: " + toHex (m));

            if (m.isNoteOn())
            {
                const auto& in = rig.instrument;

                if (in.settings.breathSource != BreathSource::off && ! in.breath.breathing())
                    problem ("note " + std::to_string (m.data1()) + " struck without breath");

                ++figures.notes;
                checkRestrike (m.data1(), now);
                sounding.emplace (m.data1(), Sounding { now, {}, 0, false, false });
            }
            else if (m.isNoteOff())
            {
                if (sounding.erase (m.data1()) > 0)
                    lastEnd = now;
            }
            else if (m.isController() && m.channel() == 1 && m.data1() == 123 && ! sounding.empty())
            {
                if (! resetExpected)
                    problem ("a reset nobody asked for ended " + soundingList());

                sounding.clear();
                lastEnd = now;
            }
        }
    }

    /** While a fingering is held still, its note is struck once: from a latency after the keys
        settled (the earliest their own strike can come; strikes before it are earlier taps'), or
        from the moment a control changed the sound, a second strike of the same note is the
        note cut and started again under the player's fingers. */
    void checkRestrike (int note, std::uint32_t now)
    {
        const auto& in = rig.instrument;

        if (! holdCheckable || ! in.settings.midiActive || in.sounding.noteHold.isOn() || in.sounding.qHold.isOn()
            || static_cast<std::int32_t> (now - countStrikesFrom) < 0)
            return;

        // Every strike counts (one may come while the instrument had wrongly let go of its
        // current note); the fault is a second strike of the note the fingering plays.
        if (++strikesThisSettling[note] > 1 && note == in.sounding.currentNote() && ! restruckReported)
        {
            restruckReported = true;
            problem ("note " + std::to_string (note) + " of fingering " + keyList (in.heldKeys.activeKeys())
                     + "held still since " + std::to_string (settledAt) + " struck " + std::to_string (strikesThisSettling[note])
                     + " times");
        }
    }

    void problem (const std::string& what)
    {
        problems.push_back (std::to_string (rig.clock.nowMs()) + ": " + what);

        // What led there, while it is still at hand: the log is emptied after every phrase.
        if (context && contexts++ < contextLimit)
            problems.back() += "\n" + context();
    }

    Rig& rig;
    std::size_t next = 0;
    std::map<int, Sounding> sounding;
    std::uint32_t lastEnd = 0;

    std::map<int, int> strikesThisSettling;
    bool restruckReported = false;

    bool holdCheckable = false;
    std::uint32_t settledAt = 0, countStrikesFrom = 0;
    bool soundedSinceSettled = false;
    std::optional<std::uint32_t> silentFrom;
};

class MusicalPlayer
{
public:
    MusicalPlayer (Rig& r, Checker& c, std::uint64_t seed, bool breathes = false)
        : rig (r), checker (c), random (seed), stalls (seed + 1), breath (seed + 2), breathing (breathes)
    {
        for (const auto& [keys, note] : rig.instrument.fingeringTable)
        {
            std::string chord;

            for (const auto& name : keys)
                chord += name == "space" ? '_' : name[0];

            chords.push_back (chord);
        }
    }

    /** One phrase, then something between phrases; ends with every key up and no hold on. */
    void phrase()
    {
        ++checker.figures.phrases;
        const int length = uniform (3, 12);

        // The allowance for a long stall lasts until the phrase after it.
        checker.stallAllowance = maxStallMs;

        // The breathing player blows before the fingers land, or after them.
        const bool blowFirst = breathing && breathUniform (0, 1) == 0;

        if (blowFirst)
            breatheIn();

        for (int i = 0; i < length; ++i)
        {
            const int roll = uniform (0, 11);

            if (roll < 3)
                staccatoTo (nextChord());
            else if (roll < 4 && ! lastChord.empty())
                repeatNote();
            else
                legatoTo (nextChord());

            if (breathing && (i == 0 || ! rig.instrument.breath.breathing()))
                breatheIn();

            if (uniform (0, 9) == 0)
                controlWhileQueued();

            if (uniform (0, 11) == 0)
                globalOctaveKey();

            sustain();

            if (breathing)
                breathWithinPhrase();

            if (uniform (0, 15) == 0)
                qKey();
        }

        if (uniform (0, 3) == 0)
            betweenPhrases (true); // a control clicked while the last note still sounds

        // The breath ends the phrase before the fingers lift, after them, or goes on into the next.
        const int breathEnd = breathing ? breathUniform (0, 3) : 3;

        if (breathEnd == 0)
            breatheTo (0, (std::uint32_t) breathUniform (0, 40));

        releaseAll();

        if (breathEnd == 1 || breathEnd == 2)
            breatheTo (0, (std::uint32_t) breathUniform (0, 40));
        endHolds();
        rest (uniform (0, 3 * latency()));
        betweenPhrases (false);

        // A hold switched on between phrases ends here, so that the phrase ends in silence.
        endHolds();
    }

    /** The whole run: time to silence after the last release, then shutdown. */
    void finish()
    {
        releaseAll();
        endHolds();
        checker.resetExpected = true;
        note ("shutdown");
        rig.instrument.shutDown();
        checker.check();
        checker.resetExpected = false;
    }

    std::vector<std::string> trail;

    void step (std::uint32_t ms)
    {
        for (std::uint32_t i = 0; i < ms; ++i)
        {
            // Now and then the machine holds the program back: the tick that falls due meanwhile
            // runs late, once. A generator of its own keeps the playing the same seed gives.
            if (std::uniform_int_distribution<int> (0, 299) (stalls) == 0)
            {
                soakStall (rig, (std::uint32_t) std::uniform_int_distribution<int> (2, (int) maxStallMs) (stalls));
                ++checker.figures.stalls;
                checker.check();
            }

            rig.advance (1);
            checker.check();
        }
    }

private:
    int uniform (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); }
    /** The breath has a generator of its own: with breath off the playing is the same as ever. */
    int breathUniform (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (breath); }

    /** One breath reading; at an onset the held fingering has to sound again. */
    void breathe (int level)
    {
        auto& in = rig.instrument;
        const bool before = in.breath.breathing();
        in.breathChanged (level);

        // The onset's own strike is the first of the settling it starts.
        if (! before && in.breath.breathing())
        {
            note ("breath onset at " + std::to_string (level));
            settleAgain();
        }
        else if (before && ! in.breath.breathing())
        {
            note ("breath released at " + std::to_string (level));
        }

        checker.check();
    }

    /** A ramp from the level now to target over ms, a reading every 1 to 5 ms, each off by up to
        jitter either way (within 0 to 127). */
    void breatheTo (int target, std::uint32_t ms, int jitter = 0)
    {
        const int from = rig.instrument.breath.level();
        const auto stride = (std::uint32_t) breathUniform (1, 5);

        for (std::uint32_t t = 0; t < ms; ++t)
        {
            if (t % stride == 0)
            {
                const int level = from + (target - from) * (int) t / (int) ms;
                breathe (jitter == 0 ? level : std::clamp (level + breathUniform (-jitter, jitter), 0, 127));
            }

            step (1);
        }

        breathe (target);
    }

    void breatheIn()
    {
        breatheTo (breathUniform (20, 127), (std::uint32_t) breathUniform (0, 60));
    }

    /** Between notes: a breath taken (a short stop), a breath hovering at the thresholds, the
        breath swelling, or now and then the source lost for a while. */
    void breathWithinPhrase()
    {
        const int roll = breathUniform (0, 39);

        if (roll < 6)
        {
            breatheTo (breathUniform (0, 5), (std::uint32_t) breathUniform (0, 20));
            step ((std::uint32_t) breathUniform (0, 2 * latency()));
            breatheIn();
        }
        else if (roll < 10)
        {
            const int readings = breathUniform (4, 16);

            for (int i = 0; i < readings; ++i)
            {
                breathe (breathUniform (BreathState::releaseLevel - 3, BreathState::onsetLevel + 3));
                step ((std::uint32_t) breathUniform (1, 6));
            }

            breatheIn();
        }
        else if (roll < 16)
        {
            breatheTo (breathUniform (20, 127), (std::uint32_t) breathUniform (10, 80));
        }
        else if (roll == 16)
        {
            note ("breath source lost");
            rig.instrument.breathSourceLost();
            checker.check();
            step ((std::uint32_t) breathUniform (0, 200));
            breatheIn();
        }
        else if (roll < 20)
        {
            // The breath rests a little above 0, the sensor jittering, then comes back at once.
            note ("breath rests above 0");
            restAboveZero ((std::uint32_t) breathUniform (50, 600));
            breathe (breathUniform (40, 127));
        }
        else if (roll < 22)
        {
            // No breath, the fingering still down: a hold switched on and off again sounds nothing.
            breatheTo (0, (std::uint32_t) breathUniform (0, 20));
            switchHoldOnAndOff();
            breatheIn();
        }
        else if (roll < 24)
        {
            // No breath; the pitch moves under the fingering, and the breath comes right after.
            breatheTo (0, (std::uint32_t) breathUniform (0, 20));
            step ((std::uint32_t) breathUniform (0, 2 * latency()));
            movePitch();
            step ((std::uint32_t) breathUniform (0, latency()));
            breatheIn();
        }
        else if (roll < 27)
        {
            // A swell with the sensor jittering by up to 2 either way.
            breatheTo (breathUniform (20, 127), (std::uint32_t) breathUniform (10, 80), 2);
        }
    }

    /** Readings of 1 to 4, give or take 2 (never below 0), every 1 to 5 ms for ms. */
    void restAboveZero (std::uint32_t ms)
    {
        const int level = breathUniform (1, 4);

        for (std::uint32_t t = 0; t < ms;)
        {
            breathe (std::max (0, level + breathUniform (-2, 2)));
            const auto gap = (std::uint32_t) breathUniform (1, 5);
            step (gap);
            t += gap;
        }
    }

    /** One of the holds switched on and, a moment later, off again: the switch, the arrows, Q. */
    void switchHoldOnAndOff()
    {
        auto& in = rig.instrument;
        const int way = breathUniform (0, 2);
        const auto pause = [this] { step ((std::uint32_t) breathUniform (0, 150)); };

        if (way == 0 && ! in.sounding.noteHold.isOn())
        {
            clickHold (true), pause(), clickHold (false);
        }
        else if (way == 1 && ! in.sounding.noteHold.isOn())
        {
            note ("right arrow"), rig.pressArrow (KeyCodes::rightKey);
            pause();
            note ("left arrow"), rig.pressArrow (KeyCodes::leftKey);
        }
        else if (way == 2 && ! in.sounding.qHold.isOn())
        {
            // Q presses within 300 ms of the last one are ignored.
            step (310);
            qTap(), pause(), step (310), qTap();
        }

        checker.check();
    }

    void qTap()
    {
        note ("q");
        rig.press ("q");
        rig.release ("q");
    }

    /** The key list set to key id (1 to 12), as the panel shows it; when says in the trail why. */
    void chooseKeyList (int id, const std::string& when)
    {
        note ("key list " + std::to_string (id) + when);
        rig.panel.shownTransposition = Transposition (id - 1);
        rig.instrument.onKeyListChanged (Transposition (id - 1), "key " + std::to_string (id));
    }

    /** The Eb alto switch clicked to its other state. */
    void flipAltoSwitch (const std::string& when)
    {
        const bool on = ! rig.instrument.settings.transposition.isEbAlto();
        note (std::string ("alto switch ") + (on ? "on" : "off") + when);
        rig.panel.setToggleState (Toggle::alto, on);
        rig.instrument.onAltoToggleClicked (on);
    }

    /** The key list, key 8, an octave key pressed and let go, or the Eb switch. */
    void movePitch()
    {
        const int way = breathUniform (0, 3);

        if (way == 0)
        {
            chooseKeyList (breathUniform (1, 12), " before an onset");
        }
        else if (way == 1)
        {
            note ("key 8 before an onset");
            rig.press ("8");
            rig.release ("8");
        }
        else if (way == 2)
        {
            const char key = pick (std::string ("123"));
            press (key);
            step ((std::uint32_t) breathUniform (0, latency()));
            release (key);
        }
        else
        {
            checker.resetExpected = true;
            flipAltoSwitch (" before an onset");
            checker.check();
            checker.resetExpected = false;
        }

        settleAgain();
        checker.check();
    }
    int latency() const { return rig.instrument.settings.latencyMs; }

    template <typename Container>
    typename Container::value_type pick (const Container& c) { return c[(std::size_t) uniform (0, (int) c.size() - 1)]; }

    void note (const std::string& what)
    {
        ++checker.figures.events;
        trail.push_back (std::to_string (rig.clock.nowMs()) + " " + what);

        if (trail.size() > 400)
            trail.erase (trail.begin(), trail.begin() + 200);
    }

    static std::string describe (char c) { return c == '_' ? std::string ("space") : std::string (1, c); }

    /** A table fingering, now and then with an octave key beside it. */
    std::string nextChord()
    {
        auto chord = pick (chords);

        if (uniform (0, 7) == 0)
            chord += pick (std::string ("bhuvgy"));

        return chord;
    }

    void press (char c)
    {
        note ("press " + describe (c));
        rig.press (std::string (1, c));
        held.insert (c);
        lastPressed = c;
    }

    void release (char c)
    {
        note ("release " + describe (c));
        rig.release (std::string (1, c));
        held.erase (c);
    }

    /** The fingering is checked only while it is exactly a table chord (octave key allowed). */
    void settled (const std::string& chord)
    {
        checker.fingeringSettled (std::set<char> (chord.begin(), chord.end()) == held);
    }

    /** The same fingering let go and pressed again after a short gap: a repeated note. */
    void repeatNote()
    {
        ++checker.figures.repeats;
        staccatoTo (lastChord, uniform (0, 2 * latency()));
    }

    /** A control used one latency (give or take a few ms) after the last move, while the new
        note is likely still queued. */
    void controlWhileQueued()
    {
        ++checker.figures.queuedControls;
        step ((std::uint32_t) std::max (0, latency() + uniform (-3, 3)));
        auto& in = rig.instrument;
        const int roll = uniform (0, 2);

        if (roll == 0)
        {
            chooseKeyList (uniform (1, 12), " while queued");
        }
        else if (roll == 1)
        {
            note ("MIDI switch off and on while queued");
            rig.panel.setToggleState (Toggle::midi, false);
            in.onMidiToggleClicked (false);
            step ((std::uint32_t) uniform (0, 3));
            rig.panel.setToggleState (Toggle::midi, true);
            in.onMidiToggleClicked (true);
        }
        else
        {
            const int value = 10 + 5 * uniform (0, 8);
            note ("latency " + std::to_string (value) + " while queued");
            in.onLatencyChanged (value);
        }

        // The fingering stays down a while: long enough for whatever the control set off (a
        // queued note, its release) to play out under it.
        settleAgain();
        step ((std::uint32_t) uniform (0, 6 * latency()));
    }

    /** 1, 2 or 3 pressed and let go while the fingering is held: the note moves octave. */
    void globalOctaveKey()
    {
        const char key = pick (std::string ("123"));
        press (key);
        settleAgain();
        step ((std::uint32_t) uniform (0, 2 * latency()));
        release (key);
        settleAgain();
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
        checker.fingeringSettled (false); // the fingering is changing

        for (auto [down, c] : moves)
        {
            down ? press (c) : release (c);
            step ((std::uint32_t) uniform (0, 8));
        }

        settled (chord);
        lastChord = chord;

        // Now and then the machine stalls for long right after the legato change falls due.
        if (uniform (0, 19) == 0)
        {
            step ((std::uint32_t) latency() + (std::uint32_t) uniform (0, 3));
            const auto length = (std::uint32_t) uniform (40, (int) maxLongStallMs);
            checker.stallAllowance = std::max (checker.stallAllowance, length);
            note ("long stall " + std::to_string (length));
            soakStall (rig, length);
            ++checker.figures.longStalls;
            checker.check();
        }
    }

    void staccatoTo (const std::string& chord) { staccatoTo (chord, uniform (0, 2 * latency())); }

    void staccatoTo (const std::string& chord, int gap)
    {
        checker.fingeringSettled (false);

        for (char c : std::set<char> (held))
        {
            release (c);
            step ((std::uint32_t) uniform (0, 3));
        }

        checker.fingeringSettled (false);
        step ((std::uint32_t) gap);

        for (char c : chord)
        {
            press (c);
            step ((std::uint32_t) uniform (0, 8));
        }

        settled (chord);
        lastChord = chord;
    }

    /** Holds the fingering one to four latencies, sometimes with the keyboard repeating a key. */
    void sustain()
    {
        const auto length = (std::uint32_t) uniform (latency(), 4 * latency());

        if (uniform (0, 2) != 0 || held.empty())
        {
            step (length);
            return;
        }

        // The keyboard starts repeating after a delay, then repeats every 25 to 40 ms.
        const auto period = (std::uint32_t) uniform (25, 40);
        std::uint32_t elapsed = std::min (length, (std::uint32_t) uniform (0, 20));
        step (elapsed);

        while (elapsed + period <= length)
        {
            step (period);
            elapsed += period;

            if (held.count (lastPressed) > 0)
            {
                note ("repeat " + describe (lastPressed));
                rig.repeatKey (lastPressed);
            }
        }

        step (length - elapsed);
    }

    void rest (int ms) { step ((std::uint32_t) ms); }

    void releaseAll()
    {
        checker.fingeringSettled (false);

        for (char c : std::set<char> (held))
        {
            release (c);
            step ((std::uint32_t) uniform (0, 4));
        }

        checker.fingeringSettled (false);
    }

    void qKey()
    {
        note ("q");
        rig.press ("q");
        step ((std::uint32_t) uniform (20, 80));
        rig.release ("q");
    }

    void endHolds()
    {
        auto& in = rig.instrument;

        if (in.sounding.noteHold.isOn())
        {
            if (uniform (0, 1) == 0)
                note ("left arrow"), rig.pressArrow (KeyCodes::leftKey);
            else
                clickHold (false);
        }

        for (int attempt = 0; in.sounding.qHold.isOn() && attempt < 3; ++attempt)
        {
            if (attempt > 0)
                step (310);

            note ("q (end hold)");
            rig.press ("q");
            rig.release ("q");
        }

        step (1);
    }

    void clickHold (bool on)
    {
        note (std::string ("hold switch ") + (on ? "on" : "off"));
        rig.panel.setToggleState (Toggle::hold, on);
        rig.instrument.onHoldToggleClicked (on);
    }

    void betweenPhrases (bool whileSounding)
    {
        auto& in = rig.instrument;
        const int roll = uniform (0, 99);

        if (roll < 30)
            return;

        if (roll < 38)
        {
            checker.resetExpected = true;
            flipAltoSwitch ("");
        }
        else if (roll < 46)
        {
            const bool on = ! in.settings.transposition.isBbTenor();
            note (std::string ("tenor switch ") + (on ? "on" : "off"));
            checker.resetExpected = true;
            rig.panel.setToggleState (Toggle::tenor, on);
            in.onTenorToggleClicked (on);
        }
        else if (roll < 52)
        {
            const bool on = ! in.settings.bassRowMode;
            note (std::string ("bass switch ") + (on ? "on" : "off"));
            rig.panel.setToggleState (Toggle::bass, on);
            in.onBassToggleClicked (on);
        }
        else if (roll < 58)
        {
            chooseKeyList (uniform (1, 12), "");
        }
        else if (roll < 64)
        {
            note ("MIDI switch off");
            rig.panel.setToggleState (Toggle::midi, false);
            in.onMidiToggleClicked (false);
            step ((std::uint32_t) uniform (0, 200));
            note ("MIDI switch on");
            rig.panel.setToggleState (Toggle::midi, true);
            in.onMidiToggleClicked (true);
            settleAgain();
        }
        else if (roll < 72)
        {
            const int value = 10 + 5 * uniform (0, 8);
            note ("latency " + std::to_string (value));
            in.onLatencyChanged (value);
        }
        else if (roll < 82)
        {
            const bool on = ! in.sounding.noteHold.isOn();

            if (uniform (0, 1) == 0)
                clickHold (on);
            else
                note (on ? "right arrow" : "left arrow"), rig.pressArrow (on ? KeyCodes::rightKey : KeyCodes::leftKey);
        }
        else if (roll < 90)
        {
            // Another window takes the focus: the keys held now are let go there.
            note ("focus lost");
            checker.resetExpected = true;
            in.focusLost();
            checker.check();
            checker.resetExpected = false;
            rig.downCodes.clear();
            held.clear();
            checker.fingeringSettled (false);
            step ((std::uint32_t) uniform (0, 300));
            note ("focus gained");
            in.focusGained();
        }
        else
        {
            note ("output replaced");
            FakeCatalogue catalogue (rig.clock, rig.wire);
            catalogue.addOutput ("Synth " + std::to_string (++outputs));
            in.replaceOutput (catalogue, catalogue.outputs.front().identifier);
        }

        // A control changed under a held fingering (a new transposition, MIDI back on) starts
        // its settling afresh: the fingering must sound again within its resolution time.
        if (whileSounding)
            settleAgain();

        checker.check();
        checker.resetExpected = false;
        step ((std::uint32_t) uniform (0, 50));
    }

    void settleAgain()
    {
        checker.fingeringSettled (! held.empty() && isTableChord (held), false);
    }

    bool isTableChord (const std::set<char>& keys) const
    {
        std::set<char> fingering;

        for (char c : keys)
            if (std::string ("bhuvgy123").find (c) == std::string::npos)
                fingering.insert (c);

        for (const auto& chord : chords)
            if (std::set<char> (chord.begin(), chord.end()) == fingering)
                return true;

        return false;
    }

    Rig& rig;
    Checker& checker;
    std::mt19937_64 random;
    std::mt19937_64 stalls;
    std::mt19937_64 breath;
    bool breathing = false;
    std::vector<std::string> chords;
    std::set<char> held;
    std::string lastChord;
    char lastPressed = 0;
    int outputs = 0;
};

/** The soak run: the player plays until the events are used up, then the instrument shuts down. */
void runMusicalSoak (const char* name, bool breathing, std::uint64_t defaultSeed, std::uint64_t defaultEvents)
{
    const auto seed = envOr ("QUILL_SOAK_SEED", defaultSeed);
    const auto targetEvents = envOr ("QUILL_SOAK_EVENTS", defaultEvents);
    const auto reportLimit = envOr ("QUILL_SOAK_REPORTS", 3);

    Rig rig;
    // The counter wraps to 0 half a minute into the run.
    rig.clock.set (0u - 30'000u);

    if (breathing)
    {
        rig.instrument.setBreathSource (BreathSource::midi);
        rig.log.clear();
    }

    SoakTranscript transcript (rig);
    Checker checker (rig);
    MusicalPlayer player (rig, checker, seed, breathing);
    std::size_t reported = 0, failures = 0;
    checker.contextLimit = reportLimit;
    checker.context = [&]
    {
        return "player, last actions:\n" + tail (player.trail, 30) + "log, last lines:\n" + tail (rig.log.lines, 100);
    };

    auto reportProblems = [&]
    {
        if (checker.problems.empty())
            return;

        failures += checker.problems.size();

        if (reported++ < reportLimit)
        {
            std::ostringstream report;

            for (const auto& p : checker.problems)
                report << p << "\n";

            ADD_FAILURE() << report.str();
        }

        checker.problems.clear();
    };

    while (checker.figures.events < targetEvents)
    {
        player.phrase();
        const auto released = rig.clock.nowMs();
        const auto allowed = 2 * (std::uint32_t) rig.instrument.settings.latencyMs + 600;

        // After the last key and hold are let go, everything falls silent.
        for (std::uint32_t waited = 0; ! checker.silent() && waited <= allowed; ++waited)
            player.step (1);

        if (! checker.silent())
            checker.problems.push_back (std::to_string (rig.clock.nowMs()) + ": still sounding " + std::to_string (allowed)
                                        + " ms after every key and hold was let go: " + checker.soundingList() + "\n"
                                        + checker.context());
        else if (const auto toSilence = static_cast<std::int32_t> (checker.lastNoteEnd() - released); toSilence > 0) // across the counter's wrap too
            checker.figures.longestToSilence = std::max (checker.figures.longestToSilence, static_cast<std::uint32_t> (toSilence));

        reportProblems();
        checker.silentHoldReported = false;

        // Keep memory flat: the log and the wire are read as they grow.
        rig.log.clear();
        rig.wire.clear();
        checker.rewindWire();
    }

    player.finish();

    if (! checker.silent())
        checker.problems.push_back ("still sounding after shutdown: " + checker.soundingList());

    reportProblems();

    const auto& f = checker.figures;
    std::cout << "[" << name << "] seed " << seed << ": " << f.events << " events, " << f.phrases << " phrases, "
              << f.notes << " note-ons, " << f.messages << " messages, " << f.stalls << " stalls, " << f.longStalls
              << " long stalls after legato changes, " << f.repeats << " repeated notes, " << f.queuedControls
              << " controls while a note was queued; longest time to silence " << f.longestToSilence
              << " ms, longest silent hold " << f.longestSilentHold << " ms, longest stray note " << f.longestStray
              << " ms; " << failures << " problems\n";

    EXPECT_EQ (failures, 0u);
}

TEST (MusicalSoak, EveryNotePlayedAndEveryNoteEndedWhilePlaying)
{
    runMusicalSoak ("musical soak", false, 20261213, 100000);
}

// The same player breathing: each phrase has a seeded breath envelope (blown before or after
// the fingers land, breaths taken between notes, a breath hovering at the thresholds, the
// source lost for a while, the breath ending before or after the fingers lift). Every rule above
// holds with breath, and no note is struck without it.
TEST (BreathingSoak, EveryNoteStartsWithBreathAndEnds)
{
    runMusicalSoak ("breathing soak", true, 20261214, 40000);
}

} // namespace
} // namespace quill::test
