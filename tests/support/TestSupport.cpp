#include "TestSupport.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace quill::test
{

//==============================================================================
bool CapturedLog::contains (const std::string& line) const
{
    return std::find (lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> CapturedLog::linesStartingWith (const std::string& prefix) const
{
    std::vector<std::string> found;

    for (const auto& line : lines)
        if (line.rfind (prefix, 0) == 0)
            found.push_back (line);

    return found;
}

bool CapturedLog::containsInOrder (const std::vector<std::string>& expected) const
{
    auto it = lines.begin();

    for (const auto& line : expected)
    {
        it = std::find (it, lines.end(), line);

        if (it == lines.end())
            return false;

        ++it;
    }

    return true;
}

std::string CapturedLog::dump() const
{
    std::string text;

    for (const auto& line : lines)
        text += line + "\n";

    return text;
}

//==============================================================================
std::ostream& operator<< (std::ostream& out, const TimedMessage& m)
{
    return out << "{ " << m.time << ", \"" << m.hex << "\" }";
}

//==============================================================================
std::vector<MidiMessage> Wire::plain() const
{
    std::vector<MidiMessage> result;

    for (const auto& sent : messages)
        result.push_back (sent.message);

    return result;
}

std::string Wire::dump() const
{
    std::ostringstream text;

    for (const auto& sent : messages)
        text << sent.time << ": " << toHex (sent.message) << "\n";

    return text.str();
}

std::string lateness (const SentMessage& sent)
{
    if (! sent.owedTick)
        return {};

    std::string what = "message ";
    what += toHex (sent.message);
    what += " sent at ";
    what += std::to_string (sent.time);
    what += " by the owed tick of ";
    what += std::to_string (*sent.owedTick);
    return what;
}

void RecordingPort::sendMessageNow (const MidiMessage& message)
{
    const auto index = sendCount++;

    if (throwOnSend.count (index) > 0)
        throw std::runtime_error ("port refused message " + std::to_string (index));

    wire.messages.push_back ({ clock.nowMs(), message, wire.owedTickRunning ? wire.owedTickRunning() : std::nullopt });

    if (wire.onSent)
        wire.onSent (wire.messages.back());
}

//==============================================================================
void FakeCatalogue::addOutput (const std::string& name, OpenResult result)
{
    const auto id = "out-" + std::to_string (outputs.size()) + "-" + name;
    outputs.push_back ({ name, id });
    results[id] = result;
}

void FakeCatalogue::addInput (const std::string& name, OpenResult result)
{
    const auto id = "in-" + std::to_string (inputs.size()) + "-" + name;
    inputs.push_back ({ name, id });
    results[id] = result;
}

std::unique_ptr<MidiOutputPort> FakeCatalogue::openOutput (const std::string& identifier)
{
    events.push_back ("open out " + identifier);

    for (const auto& info : outputs)
    {
        if (info.identifier != identifier)
            continue;

        switch (results[identifier])
        {
            case OpenResult::opens:          return std::make_unique<RecordingPort> (clock, wire, info.name, info.identifier);
            case OpenResult::returnsNothing: return nullptr;
            case OpenResult::throws:         throw std::runtime_error ("cannot open " + info.name);
        }
    }

    return nullptr;
}

std::unique_ptr<MidiInputPort> FakeCatalogue::openInput (const std::string& identifier)
{
    events.push_back ("open in " + identifier);

    for (const auto& info : inputs)
    {
        if (info.identifier != identifier)
            continue;

        switch (results[identifier])
        {
            case OpenResult::opens:          return std::make_unique<FakeInputPort> (info.name, info.identifier, eventStore);
            case OpenResult::returnsNothing: return nullptr;
            case OpenResult::throws:         throw std::runtime_error ("cannot open " + info.name);
        }
    }

    return nullptr;
}

//==============================================================================
void FakePanel::startTimer (int intervalMs)
{
    timerRunning = true;
    timerInterval = std::max (1, intervalMs);
    nextTick = clock.nowMs() + (std::uint32_t) timerInterval;
    timerArms.push_back (intervalMs);

    // A sleep planned again for the same first tick is no restart.
    const auto owed = owedTick ? owedTick() : std::nullopt;
    const auto firstTick = owed ? *owed : nextTick;

    if (owed && plannedTick == firstTick)
        return;

    plannedTick = firstTick;
    timerStarts.push_back (owed ? static_cast<int> (*owed - clock.nowMs()) : intervalMs);
}

void FakePanel::setExpressionSliderValueNotifying (int value)
{
    const bool changed = value != expressionSliderValue;
    expressionSliderValue = value;

    // A slider reports a real change only, after the current call has returned.
    if (changed && onExpressionSliderNotified)
        pendingSliderReports.push_back (value);
}

void FakePanel::pauseMessageThread (int milliseconds)
{
    pauses.push_back (milliseconds);
    clock.set (clock.nowMs() + (std::uint32_t) milliseconds);
}

void FakePanel::deliverPendingNotifications()
{
    auto reports = std::move (pendingSliderReports);
    pendingSliderReports.clear();

    for (auto value : reports)
        onExpressionSliderNotified (value);
}

//==============================================================================
Rig::Rig (bool withOutput)
{
    instrument.buildFingeringTableAndCheck();

    if (withOutput)
        own::devices (instrument).useOutput (std::make_unique<RecordingPort> (clock, wire));

    panel.onTimer = [this] { instrument.timerCallback(); };
    panel.owedTick = [this] { return instrument.scheduler.nextQuietTick(); };
    wire.owedTickRunning = [this] { return instrument.scheduler.quietTickTime(); };
    panel.onExpressionSliderNotified = [this] (int value) { instrument.onExpressionChanged (value); };
    log.clear();
}

void Rig::advance (std::uint32_t ms)
{
    const auto target = clock.nowMs() + ms;
    panel.deliverPendingNotifications();

    while (panel.timerRunning && (std::int32_t) (target - panel.nextTick) >= 0)
    {
        clock.set (panel.nextTick);
        panel.nextTick = clock.nowMs() + (std::uint32_t) panel.timerInterval; // a timer is periodic
        panel.onTimer();
        panel.deliverPendingNotifications();
    }

    clock.set (target);
}

void Rig::stall (std::uint32_t ms)
{
    clock.set (clock.nowMs() + ms);

    if (panel.timerRunning && (std::int32_t) (clock.nowMs() - panel.nextTick) >= 0)
    {
        panel.nextTick = clock.nowMs() + (std::uint32_t) panel.timerInterval;
        panel.onTimer();
        panel.deliverPendingNotifications();
    }
}

std::vector<int> Rig::codesFor (char c)
{
    if (c == '_')
        return { 32 };

    if (c >= 'a' && c <= 'z')
        return { c - 'a' + 'A', c };

    return { (unsigned char) c };
}

KeyPoll Rig::poll() const
{
    KeyPoll p;
    p.hasPeer = hasPeer;
    p.modifierDown = modifierDown;
    p.downKeyCodes.assign (downCodes.begin(), downCodes.end());
    std::sort (p.downKeyCodes.begin(), p.downKeyCodes.end());
    p.downKeyCodes.erase (std::unique (p.downKeyCodes.begin(), p.downKeyCodes.end()), p.downKeyCodes.end());
    return p;
}

void Rig::press (const std::string& keyChars)
{
    for (char c : keyChars)
    {
        if (c == ' ')
            continue;

        if (c == '_')
            pressKey (32, U' ');
        else
            pressKey (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : (unsigned char) c, (char32_t) (unsigned char) c);
    }
}

void Rig::pressKey (int code, char32_t text, bool command)
{
    const char c = code == 32 ? '_' : (char) text;

    for (int k : codesFor (c))
        downCodes.insert (k);

    instrument.keyStateChanged (poll());
    instrument.keyPressed ({ code, text, command });
}

void Rig::repeatKey (char key)
{
    instrument.keyStateChanged (poll());

    if (key == '_')
        instrument.keyPressed ({ 32, U' ', false });
    else
        instrument.keyPressed ({ key >= 'a' && key <= 'z' ? key - 'a' + 'A' : (unsigned char) key,
                                 (char32_t) (unsigned char) key, false });
}

void Rig::release (const std::string& keyChars)
{
    for (char c : keyChars)
    {
        if (c == ' ')
            continue;

        for (int k : codesFor (c))
        {
            auto it = downCodes.find (k);

            if (it != downCodes.end())
                downCodes.erase (it);
        }

        instrument.keyStateChanged (poll());
    }
}

void Rig::releaseAll()
{
    downCodes.clear();
    instrument.keyStateChanged (poll());
}

void Rig::pressArrow (int arrowKeyCode)
{
    instrument.keyStateChanged (poll());
    instrument.keyPressed ({ arrowKeyCode, 0, false });
}

void Rig::setModifierDown (bool down)
{
    modifierDown = down;
    instrument.keyStateChanged (poll());
}

KeySet keys (const std::string& blankSeparated)
{
    KeySet set;
    std::istringstream in (blankSeparated);
    std::string name;

    while (in >> name)
        set.insert (name);

    return set;
}

//==============================================================================
struct TrackedNotesSetup
{
    static void trackOnly (SoundingNotes& sounding, const std::vector<int>& notes)
    {
        sounding.forgetTrackedNotes();

        for (auto note : notes)
            sounding.trackNote (note);
    }

    static void track (SoundingNotes& sounding, int note) { sounding.trackNote (note); }
};

void trackOnly (Instrument& instrument, const std::vector<int>& notes)
{
    TrackedNotesSetup::trackOnly (own::sounding (instrument), notes);
}

void track (Instrument& instrument, int note)
{
    TrackedNotesSetup::track (own::sounding (instrument), note);
}

} // namespace quill::test
