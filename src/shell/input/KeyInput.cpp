// MainComponent's two key-listener handlers: they read what JUCE delivers and the physical key
// state, and hand both to the instrument.

#include "main_component/MainComponent.h"

#include "KeyStatePoll.h"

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
    // F1 belongs to the window, not to the instrument: no fingering uses it. Held down, the
    // keyboard repeats it; only the first press toggles the chart.
    if (key.getKeyCode() == juce::KeyPress::F1Key)
    {
        if (! f1Held)
            toggleFingeringChart();

        f1Held = true;
        return true;
    }

    quill::KeyPress press;
    press.keyCode = instrumentKeyCode (key.getKeyCode());
    press.textCharacter = (char32_t) key.getTextCharacter();
    press.commandDown = key.getModifiers().isCommandDown(); // Control on Linux and Windows

    instrument.keyPressed (press);
    return true;
}

bool MainComponent::keyStateChanged (bool isKeyDown, juce::Component*)
{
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

    const auto handled = instrument.keyStateChanged (poll);

    // The instrument has the keys; a layout reloaded since the map was read shows from the next
    // key event on.
    KeyStatePoll::refreshKeyboardMap();
    return handled;
}
