#pragma once

// Test help for XEventQueueWatch, kept apart from gtest: X11's macros (None, Bool, ...) clash
// with gtest's names.

namespace quill::shelltest
{
    /** JUCE's connection to the X server exists. */
    bool hasJuceDisplay();

    /** Another client sends the window (a JUCE peer's native handle) a key press; JUCE's X
        handler reads it as it comes. False when it could not be sent. */
    bool sendKeyPressFromAnotherClient (void* nativeWindow);

    /** Another client sends the window (a JUCE peer's native handle) a press or a release of the
        "d" key, with the given modifier state (X's mask bits) and time stamp. */
    bool sendKeyEventFromAnotherClient (void* nativeWindow, bool press, unsigned int state, unsigned long time);

    /** The X key code of the "d" key that sendKeyEventFromAnotherClient sends; 0 without a
        display. */
    unsigned int keycodeOfTheSentKey();

    /** X's modifier state bit of the Shift keys. */
    unsigned int shiftMask();

    /** Another client sends the window a client message of a kind JUCE passes by: an event that
        is not a key event and changes nothing. */
    bool sendIgnoredClientMessageFromAnotherClient (void* nativeWindow);

    /** Another client sends the window (a JUCE peer's native handle) a key press, and the
        event is then read into JUCE's Xlib queue by a request with a reply made outside JUCE's
        X handler, as JUCE's focus check does on its timer. True when the press is left waiting
        in the queue. */
    bool strandKeyPressInXlibQueue (void* nativeWindow);

    /** How many requests JUCE's connection has made so far: it grows when something asks the
        server. */
    unsigned long requestsMadeByJuce();

    /** Gives a key code that types nothing the given symbol (an X keysym), from another client;
        -1 when the keyboard has no such code. */
    int mapUnusedKeyCode (unsigned long keysym);

    /** Takes the symbol from the key code again, from another client. */
    void unmapKeyCode (int keycode);
}
