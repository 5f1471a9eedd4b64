// MainComponent's two key-listener handlers: they read what JUCE delivers and the physical key
// state, and hand both to the instrument.

#include "shell/main_component/MainComponent.h"

#include "shell/input/KeyRepeatShortcut.h"
#include "shell/input/KeyStatePoll.h"
#include "shell/main_component/JuceClock.h"

#include <utility>

namespace
{
    /** JUCE's arrow key codes differ per platform; the instrument has its own. */
    int instrumentKeyCode (int juceKeyCode)
    {
        if (juceKeyCode == juce::KeyPress::upKey)    return quill::KeyCodes::upKey;
        if (juceKeyCode == juce::KeyPress::downKey)  return quill::KeyCodes::downKey;
        if (juceKeyCode == juce::KeyPress::leftKey)  return quill::KeyCodes::leftKey;
        if (juceKeyCode == juce::KeyPress::rightKey) return quill::KeyCodes::rightKey;
        return juceKeyCode;
    }
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // JUCE delivers a key-down as a key-state change and then this press, in one go: the press
    // takes the time the key-down came.
    const auto arrivedAt = std::exchange (keyDownArrivedAt, std::nullopt).value_or (juce::Time::getMillisecondCounter());

    // The key's repeats, while it is held, come to this window the short way.
    KeyRepeatShortcut::pressDelivered (key);

    // F1 belongs to the window, not to the instrument: no fingering uses it. Held down, the
    // keyboard repeats it; only the first press toggles the chart.
    if (key.getKeyCode() == juce::KeyPress::F1Key)
    {
        if (! f1Held)
            toggleFingeringChart();

        f1Held = true;
        return true;
    }

    // Read by position, a key is named by what a US keyboard types at its place.
    const auto commandDown = key.getModifiers().isCommandDown(); // Control on Linux and Windows
    const auto named = KeyStatePoll::pressFor ({ key.getKeyCode(), (char32_t) key.getTextCharacter() },
                                               key.getModifiers().isShiftDown(), commandDown);

    quill::KeyPress press;
    press.keyCode = instrumentKeyCode (named.keyCode);
    press.textCharacter = named.textCharacter;
    press.commandDown = commandDown;

    const quill::JuceClock::Hold eventTime (*clock, arrivedAt);
    instrument.keyPressed (press);
    return true;
}

bool MainComponent::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // The instrument times the event from now, not from the end of the key-state poll below:
    // its round trips to the window system can take milliseconds on a busy machine.
    const auto arrivedAt = juce::Time::getMillisecondCounter();
    keyDownArrivedAt.reset();

    if (! isKeyDown && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::F1Key))
        f1Held = false;

    quill::KeyPoll poll;
    poll.hasPeer = getPeer() != nullptr;

    // The modifier keys as the window's key events left them. On X11 the "realtime" read adds
    // nothing for keys (it asks the server for the mouse buttons only) but costs a round trip to
    // the server, and a second one in JUCE's handling of the next key event, before the
    // instrument sees the key and its latency window starts.
    const auto modifiers = juce::ModifierKeys::getCurrentModifiers();
    poll.modifierDown = modifiers.isShiftDown() || modifiers.isCtrlDown()
                     || modifiers.isAltDown() || modifiers.isCommandDown();

    if (poll.hasPeer)
        poll.downKeyCodes = KeyStatePoll::downKeyCodes();

    bool handled = false;

    {
        const quill::JuceClock::Hold eventTime (*clock, arrivedAt);
        handled = instrument.keyStateChanged (poll);
    }

    if (isKeyDown)
        keyDownArrivedAt = arrivedAt;

    // The instrument has the keys; a layout reloaded since the map was read shows from the next
    // key event on.
    KeyStatePoll::refreshKeyboardMap();
    return handled;
}
