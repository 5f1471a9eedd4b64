#pragma once

// Test doubles for the instrument's seams: a virtual clock, a panel whose scheduler timer fires
// as the virtual clock advances, a recording MIDI port, a captured log, a fake device catalogue,
// and a rig that puts them together with an Instrument and plays keys on it.

#include "core/Instrument.h"
#include "core/InstrumentParts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quill::test
{

/** Note messages for tests of ports, devices and the wire: in the instrument only the sounding
    notes build them. */
struct NoteMessages
{
    static MidiMessage noteOn (int channel, int note, int velocity)  { return MidiMessage::noteOn (channel, note, velocity); }
    static MidiMessage noteOff (int channel, int note, int velocity) { return MidiMessage::noteOff (channel, note, velocity); }
};


class VirtualClock final : public Clock
{
public:
    explicit VirtualClock (std::uint32_t start = 1'000'000) : time (start) {}
    std::uint32_t nowMs() const override { return time; }
    void set (std::uint32_t t) { time = t; }
    std::uint32_t time;
};

class CapturedLog final : public LogSink
{
public:
    void writeLine (const std::string& line) override
    {
        lines.push_back (line);

        if (onLine)
            onLine (line);
    }

    bool quiet() const override { return quietLog; }
    /** A quiet log, as a desktop start keeps: the instrument writes only its notices. */
    bool quietLog = false;

    bool contains (const std::string& line) const;
    /** Lines that start with prefix, in order. */
    std::vector<std::string> linesStartingWith (const std::string& prefix) const;
    /** True when the given lines occur in this order (other lines may lie between them). */
    bool containsInOrder (const std::vector<std::string>& expected) const;
    void clear() { lines.clear(); }
    std::string dump() const;

    std::vector<std::string> lines;
    /** Sees every line as it is written, also lines emptied from lines later. */
    std::function<void (const std::string&)> onLine;
};

struct SentMessage
{
    std::uint32_t time = 0;
    MidiMessage message;
    /** The owed tick that sent it, if one did: such a message goes out later than its tick. */
    std::optional<std::uint32_t> owedTick;
};

/** Everything that reached a RecordingPort, shared with the test after the port is moved into the instrument. */
struct Wire
{
    std::vector<SentMessage> messages;
    /** Sees every message as it reaches the wire, also messages emptied from messages later. */
    std::function<void (const SentMessage&)> onSent;
    /** Set by the rig: the time of the owed tick that runs now, if one does. */
    std::function<std::optional<std::uint32_t>()> owedTickRunning;
    void clear() { messages.clear(); }
    std::vector<MidiMessage> plain() const;
    std::string dump() const;
};

/** Empty for a message sent on time; for one an owed tick sent (the timer slept through a tick
    that was not quiet after all, so the message went out late), what happened. */
std::string lateness (const SentMessage& sent);

class RecordingPort final : public MidiOutputPort
{
public:
    RecordingPort (const Clock& c, Wire& w, std::string portName = "Recording Port", std::string id = "rec-1")
        : clock (c), wire (w), name (std::move (portName)), identifier (std::move (id)) {}

    void sendMessageNow (const MidiMessage& message) override;
    std::string getName() const override { return name; }
    std::string getIdentifier() const override { return identifier; }
    bool stillThere() const override { return ! gone; }

    const Clock& clock;
    Wire& wire;
    bool gone = false; ///< the device behind the port went away
    std::string name, identifier;
    /** Sends whose index (0-based, counted over this port's life) is in here throw std::runtime_error. */
    std::set<int> throwOnSend;
    int sendCount = 0;
};

class FakeInputPort final : public MidiInputPort
{
public:
    explicit FakeInputPort (std::string portName, std::string id, std::shared_ptr<std::vector<std::string>> events = {})
        : name (std::move (portName)), identifier (std::move (id)), eventLog (std::move (events)) {}
    ~FakeInputPort() override { note ("close " + name); }

    void start() override { started = true; note ("start " + name); }
    void stop() override { started = false; note ("stop " + name); }
    std::string getName() const override { return name; }
    std::string getIdentifier() const override { return identifier; }

    std::string name, identifier;
    bool started = false;
    std::shared_ptr<std::vector<std::string>> eventLog; ///< shared, so a port may outlive its catalogue

private:
    void note (const std::string& e) { if (eventLog != nullptr) eventLog->push_back (e); }
};

/** A device catalogue with scripted lists; each device opens, returns nothing, or throws. */
class FakeCatalogue final : public DeviceCatalogue
{
public:
    enum class OpenResult { opens, returnsNothing, throws };

    FakeCatalogue (const Clock& c, Wire& w) : clock (c), wire (w) {}

    void addOutput (const std::string& name, OpenResult result = OpenResult::opens);
    void addInput (const std::string& name, OpenResult result = OpenResult::opens);

    std::vector<MidiDeviceInfo> listOutputs() override { return outputs; }
    std::vector<MidiDeviceInfo> listInputs() override { return inputs; }
    std::unique_ptr<MidiOutputPort> openOutput (const std::string& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const std::string& identifier) override;

    const Clock& clock;
    Wire& wire;
    std::vector<MidiDeviceInfo> outputs, inputs;
    std::map<std::string, OpenResult> results;
    std::shared_ptr<std::vector<std::string>> eventStore = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& events = *eventStore; ///< "open out <id>", "open in <id>", "start <name>", "stop <name>", "close <name>"
};

/** A panel that records control changes and runs the scheduler timer on the virtual clock. */
class FakePanel final : public Panel
{
public:
    explicit FakePanel (VirtualClock& c) : clock (c) {}

    void repaint() override { ++repaintCount; }
    void startTimer (int intervalMs) override;
    void stopTimer() override
    {
        timerRunning = false;
        plannedTick.reset();
    }
    void setToggleState (Toggle toggle, bool on) override { toggles[toggle] = on; }
    void setToggleText (Toggle toggle, const std::string& text) override { toggleTexts[toggle] = text; }
    void showTransposition (Transposition transposition) override { shownTransposition = transposition; }
    void setExpressionSliderValueNotifying (int value) override;
    void pauseMessageThread (int milliseconds) override;
    void requestQuit() override { ++quitRequests; }

    VirtualClock& clock;
    /** Set by the rig: runs when the timer fires, and for notifying slider moves. */
    std::function<void()> onTimer;
    std::function<void (int)> onExpressionSliderNotified;

    bool timerRunning = false;
    int timerInterval = 0;
    std::uint32_t nextTick = 0;
    /** Every restart of the scheduler's tick: the interval until its next tick. While keys are
        held the timer may sleep through ticks that nobody hears; those still count as its ticks,
        so this is the interval until the first of them. */
    std::vector<int> timerStarts;
    std::vector<int> timerArms; ///< every interval startTimer was called with: the real wake-ups
    std::optional<std::uint32_t> plannedTick; ///< the first tick of the last restart
    /** Set by the rig: the first tick the scheduler owes while its timer sleeps, if any. */
    std::function<std::optional<std::uint32_t>()> owedTick;

    int repaintCount = 0;
    int quitRequests = 0;
    std::map<Toggle, bool> toggles;
    std::map<Toggle, std::string> toggleTexts;
    std::optional<Transposition> shownTransposition; ///< what the key list was last told to show
    int expressionSliderValue = 0;
    std::vector<int> pauses;

    /** Runs the slider reports queued since the last call (the rig calls this as time moves). */
    void deliverPendingNotifications();
    std::vector<int> pendingSliderReports;
};

/** An instrument on a virtual clock with a recording output, played like a keyboard. */
class Rig
{
public:
    explicit Rig (bool withOutput = true);

    /** Moves time forward to now + ms, firing every scheduler tick that falls due on the way. */
    void advance (std::uint32_t ms);
    /** The message thread is kept from running for ms (the machine is busy): time moves on
        without a tick, then the tick that fell due meanwhile runs once, late, as a timer
        delivers it. */
    void stall (std::uint32_t ms);
    /** Advances until the timer is stopped or nothing is due, at most maxMs. */
    void settle (std::uint32_t maxMs = 5000) { advance (maxMs); }

    /** Physical key down: the key-state change, then the key press (as the host delivers them). */
    void press (const std::string& keys);   ///< one key per character; "_" is the space bar
    void pressKey (int code, char32_t text, bool command = false);
    /** An auto-repeat of a key already held: an unchanged key-state change, then the press. */
    void repeatKey (char key);
    /** Physical key up: only a key-state change. */
    void release (const std::string& keys);
    void releaseAll();
    void pressArrow (int arrowKeyCode);
    void setModifierDown (bool down);

    /** Codes the poll reports for a key character: letters under both cases. */
    static std::vector<int> codesFor (char c);

    VirtualClock clock;
    CapturedLog log;
    FakePanel panel { clock };
    Wire wire;
    Instrument instrument { clock, log, panel };

    std::multiset<int> downCodes;
    bool modifierDown = false;
    bool hasPeer = true;

    KeyPoll poll() const;
};

/** A message on the wire at ms from a marked moment (before it: negative), as tables of exact
    wires write it: { 60, "90 44 46" }. */
struct TimedMessage
{
    std::int32_t time;
    std::string hex;

    bool operator== (const TimedMessage& other) const { return time == other.time && hex == other.hex; }
};

std::ostream& operator<< (std::ostream& out, const TimedMessage& m);

/** Situations a test starts from, set up through the instrument's own operations. */
/** The tracked notes become exactly these, in this order (each once). */
void trackOnly (Instrument& instrument, const std::vector<int>& notes);
/** The note joins the tracked notes (at the end, unless it is tracked already). */
void track (Instrument& instrument, int note);

/** A set of key names from a blank-separated list: "a s d f", "i o p space". */
KeySet keys (const std::string& blankSeparated);

} // namespace quill::test
