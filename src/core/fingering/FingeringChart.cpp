#include "FingeringChart.h"

#include "../InstrumentParts.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace quill
{

namespace
{
    //==============================================================================
    // A private rig for one instrument: a clock that only moves when told, a log that is
    // dropped, a panel whose scheduler timer fires as that clock moves, and an output that
    // remembers the first note-on.

    class StoppedClock final : public Clock
    {
    public:
        std::uint32_t nowMs() const override { return time; }
        std::uint32_t time = 1'000'000;
    };

    class DroppedLog final : public LogSink
    {
    public:
        void writeLine (const std::string&) override {}
    };

    class TimerOnlyPanel final : public Panel
    {
    public:
        explicit TimerOnlyPanel (StoppedClock& c) : clock (c) {}

        void repaint() override {}
        void startTimer (int intervalMs) override
        {
            running = true;
            interval = (std::uint32_t) std::max (1, intervalMs);
            nextTick = clock.time + interval;
        }
        void stopTimer() override { running = false; }
        void setToggleState (Toggle, bool) override {}
        void setToggleText (Toggle, const std::string&) override {}
        void showTransposition (Transposition) override {}
        void setExpressionSliderValueNotifying (int) override {}
        void pauseMessageThread (int milliseconds) override { clock.time += (std::uint32_t) milliseconds; }
        void requestQuit() override {}

        StoppedClock& clock;
        bool running = false;
        std::uint32_t interval = 1;
        std::uint32_t nextTick = 0;
    };

    class FirstNoteOn final : public MidiOutputPort
    {
    public:
        explicit FirstNoteOn (int& n) : note (n) {}

        void sendMessageNow (const MidiMessage& message) override
        {
            if (note == -1 && message.isNoteOn())
                note = message.data1();
        }
        std::string getName() const override { return "fingering chart"; }
        std::string getIdentifier() const override { return "fingering-chart"; }

        int& note;
    };

    /** Key codes the key-state poll reports for a named key: a letter under both cases. */
    std::vector<int> polledCodesFor (const KeyName& key)
    {
        if (key == "space")
            return { 32 };

        if (key.size() != 1)
            return {};

        const auto c = (unsigned char) key[0];

        if (c >= 'a' && c <= 'z')
            return { c - 'a' + 'A', c };

        return { c };
    }

    /** The key press the host delivers for a named key (letters come with the upper-case code). */
    KeyPress pressFor (const KeyName& key)
    {
        if (key == "space")
            return { 32, U' ', false };

        const auto c = (unsigned char) key[0];
        const int code = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        return { code, (char32_t) c, false };
    }

    /** How long a chord is given to sound: the note goes out two latencies after the chord. */
    constexpr std::uint32_t listenMs = 1000;

    //==============================================================================
    const std::vector<std::vector<KeyName>> qwertyRows {
        { "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=" },
        { "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "[", "]" },
        { "a", "s", "d", "f", "g", "h", "j", "k", "l", ";", "'" },
        { "z", "x", "c", "v", "b", "n", "m", ",", ".", "/" },
    };

    /** (row, column) of a key on the grid; the space bar is row 4, keys off the grid row 5. */
    std::pair<int, int> gridPosition (const KeyName& key)
    {
        if (key == "space")
            return { 4, 0 };

        for (std::size_t row = 0; row < qwertyRows.size(); ++row)
        {
            const auto& keysOfRow = qwertyRows[row];
            const auto found = std::find (keysOfRow.begin(), keysOfRow.end(), key);

            if (found != keysOfRow.end())
                return { (int) row, (int) (found - keysOfRow.begin()) };
        }

        return { 5, 0 };
    }

    bool isOneHanded (const KeySet& keys)
    {
        const auto& groups = keyGroups();
        return isSubsetOf (keys, groups.leftHandKeySet) || isSubsetOf (keys, groups.rightHandKeySet);
    }

    /** Sort key of a fingering within its note: the main one is the smallest. */
    auto rank (const ChartFingering& f)
    {
        return std::make_tuple (! isOneHanded (f.keys), f.keys.size(), inKeyboardOrder (f.keys));
    }

    std::string markdownCode (const KeySet& keys)
    {
        // Appended piece by piece: GCC 12 warns falsely about a literal + temporary string.
        std::string code (1, '`');
        code += fingeringText (keys);
        code += '`';
        return code;
    }
}

//==============================================================================
int noteFromSilence (const KeySet& chord)
{
    StoppedClock clock;
    DroppedLog log;
    TimerOnlyPanel panel (clock);
    int played = -1;

    Instrument instrument (clock, log, panel);
    instrument.buildFingeringTableAndCheck();
    own::devices (instrument).useOutput (std::make_unique<FirstNoteOn> (played));

    // All keys go down at the same moment, each as the host delivers a key-down: a key-state
    // change, then the key press.
    KeyPoll poll;

    for (const auto& key : chord)
    {
        for (auto code : polledCodesFor (key))
            poll.downKeyCodes.push_back (code);

        std::sort (poll.downKeyCodes.begin(), poll.downKeyCodes.end());
        instrument.keyStateChanged (poll);
        instrument.keyPressed (pressFor (key));
    }

    const auto end = clock.time + listenMs;

    while (played == -1 && panel.running && (std::int32_t) (end - panel.nextTick) >= 0)
    {
        clock.time = panel.nextTick;
        panel.nextTick = clock.time + panel.interval;
        instrument.timerCallback();
    }

    return played;
}

std::vector<ChartNote> fingeringChart()
{
    std::map<int, ChartNote> byNote;

    // Only the chords come from the table; the notes come from playing them.
    for (const auto& tableEntry : buildFingeringTable())
    {
        const auto& keys = tableEntry.first;
        const auto played = noteFromSilence (keys);

        if (played < 0)
            continue;

        auto& entry = byNote[played];
        entry.note = played;
        entry.name = Instrument::noteNameFor (played);
        entry.fingerings.push_back ({ keys, false });
    }

    std::vector<ChartNote> chart;

    for (auto& [note, entry] : byNote)
    {
        auto& fingerings = entry.fingerings;
        std::sort (fingerings.begin(), fingerings.end(),
                   [] (const ChartFingering& a, const ChartFingering& b) { return rank (a) < rank (b); });

        for (std::size_t i = 1; i < fingerings.size(); ++i)
            fingerings[i].alternative = true;

        chart.push_back (std::move (entry));
    }

    return chart;
}

std::string fingeringChartMarkdown()
{
    std::string text;
    text += "| Note | MIDI | Fingering | Alternatives |\n";
    text += "|---|---|---|---|\n";

    for (const auto& entry : fingeringChart())
    {
        std::string alternatives;

        for (const auto& f : entry.fingerings)
            if (f.alternative)
                alternatives += (alternatives.empty() ? "" : ", ") + markdownCode (f.keys);

        text += "| " + entry.name + " | " + std::to_string (entry.note) + " | "
              + markdownCode (entry.fingerings.front().keys) + " | " + alternatives + " |\n";
    }

    return text;
}

const std::vector<std::vector<KeyName>>& qwertyKeyRows()
{
    return qwertyRows;
}

std::vector<KeyName> inKeyboardOrder (const KeySet& keys)
{
    std::vector<KeyName> ordered (keys.begin(), keys.end());
    std::stable_sort (ordered.begin(), ordered.end(),
                      [] (const KeyName& a, const KeyName& b) { return gridPosition (a) < gridPosition (b); });
    return ordered;
}

std::string fingeringText (const KeySet& keys)
{
    std::string text;

    for (const auto& key : inKeyboardOrder (keys))
        text += (text.empty() ? "" : " ") + key;

    return text;
}

} // namespace quill
