#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Hands a held key's auto-repeats to the window without JUCE translating each one again.

    A held key repeats some 25 times a second. For every key event JUCE's X handler asks Xlib
    what the key types, switching the whole process's locale to the environment's and back for
    it: most of what a repeat costs the message thread, for an answer that cannot have changed.
    A key code with the same modifier state types the same thing while the keyboard map stays.

    So the press JUCE delivers for a key event is remembered under the event's key code, state
    and window. A later press of that key, before any release of it and with nothing but key
    events in between, is a repeat: it goes through the window's peer as JUCE would send it (a
    key-state change, then the remembered press), and JUCE's handler never sees the event. Any
    other event (focus, pointer, keyboard map, window) forgets every remembered press, so the next
    press of each key goes JUCE's way again.

    Message thread only. The hooks are the X event watch's (XEventQueueWatch): without a watch,
    every key goes JUCE's way. */
namespace KeyRepeatShortcut
{
    /** Call from a key listener's keyPressed: when JUCE is delivering a key event the window
        system sent, the press is remembered for that key's repeats. Otherwise it does nothing
        (a repeat delivered the short way, a press made up by the program or a test). */
    void pressDelivered (const juce::KeyPress& press);

    /** The X key code of the key press being delivered now (JUCE's way or the short way), from
        the handler taking its event until it looks for the next; nullopt for a press the window
        system did not send (one made up by the program or a test). */
    std::optional<unsigned int> keycodeBeingDelivered() noexcept;

    /** How many repeats went the short way, over the program's life. */
    int repeatsDelivered() noexcept;

    //==============================================================================
    // For the X event hooks.

    enum class EventKind { keyPress, keyRelease, other };

    /** Every event JUCE's X handler takes from the queue, in order. True when it was a repeat of
        a remembered press, now delivered: the handler must not see the event. */
    bool handlerTakes (EventKind kind, unsigned int keycode, unsigned int state, unsigned long window);

    /** The handler looks for its next event: the one it took last has been handled. */
    void handlerLooksAhead() noexcept;
}
