#pragma once

#include "shell/input/KeyPositions.h"

#include <string>
#include <vector>

/** Which keys are physically down right now, as the key codes the key-state handler polls
    (8 to 254, the characters the keys type, letters under both their upper- and lower-case
    codes). Message thread only; needs a connection to the window system. */
namespace KeyStatePoll
{
    /** How the polls and the key presses name a key: by the character the active layout gives it
        (the start value), or by its place, as a US keyboard names it (KeyPositions). A change
        makes the next poll ask the window system again. Where the window system gives no key
        positions (only X11 does), the keys are read by character whatever the reading. */
    void setReading (KeyReading reading);
    KeyReading reading();

    /** A key press as the instrument should name it under the reading: in position mode, what a
        US keyboard types at the place of the key the window system is delivering now. */
    KeyPositions::Press pressFor (KeyPositions::Press delivered, bool shiftDown, bool commandDown);

    /** Asks the window system, unless every key event since the last poll was an auto-repeat of
        a key already down: then the last reading is given again. */
    std::vector<int> downKeyCodes();

    /** The key events as the window system delivers them (X11: called from Xlib's event
        conversion, with the display locked), so that a poll can tell an auto-repeat. The state
        is the event's modifier and group state. */
    void noteKeyEvent (int xEventType, unsigned int keycode, unsigned long time, unsigned int state);

    /** Reads the keyboard's symbol map again when the copy the polls use is older than the
        given time. Call it once a key event has been handled, never outside one: on X11 the
        reply may bring pending events into Xlib's queue, which JUCE only empties while it
        handles an event. */
    void refreshKeyboardMap (int olderThanMs = 1000);

    /** What the last call of downKeyCodes read, without asking the window system again. For
        readers outside the key events (a timer): on X11 a request of theirs would read pending
        events into Xlib's queue, where JUCE does not look until the next event arrives, so a
        key press could wait there. */
    const std::vector<int>& lastDownKeyCodes();

    /** The codes one physical key is reported under, given the character its unshifted level
        types (an X11 keysym; Latin-1 keysyms are the characters themselves). Empty for keys
        that type no polled character. */
    std::vector<int> codesForBaseKeysym (unsigned long keysym);

    /** What a key does in a layout group it has no symbols for (XKB's out-of-range rule). */
    enum class OutOfRangeGroup { wrap, clamp, redirect };

    /** The unshifted symbol of one physical key in each layout group it has (a key such as the
        space bar often has one group only, whatever the layouts). */
    struct KeySymbols
    {
        std::vector<unsigned long> baseKeysymPerGroup;
        OutOfRangeGroup outOfRange = OutOfRangeGroup::wrap;
        int redirectGroup = 0; ///< the group used for out-of-range groups under redirect
    };

    /** The group whose symbol the key types while activeGroup is the keyboard's group, as XKB
        chooses it; -1 when the key has no symbols at all. */
    int groupFor (const KeySymbols& key, int activeGroup);

    /** The codes the key is polled under while activeGroup is the keyboard's group. */
    std::vector<int> codesForKey (const KeySymbols& key, int activeGroup);

    /** The key names the active layout gives the letter and digit block, row by row as the keys
        sit (number row, then the three letter rows, each left to right), "" for a key that types
        no polled character; "space" for the space bar, alone in a fifth row. Empty where the
        window system does not say (the caller then assumes a QWERTY layout). */
    std::vector<std::vector<std::string>> activeLayoutRows();

    /** What a key with that unshifted symbol shows the player: its character, lower-cased (a
        Latin-1 or Unicode keysym), the accent of a dead key ("^" for a dead circumflex),
        "space" for the space bar; "" for a symbol that types no character. */
    std::string labelForKeysym (unsigned long keysym);

    /** The labels of the letter and digit block in the active layout, by the rows and places of
        activeLayoutRows: what the keys carry, dead keys included, for a chart whose keys are read
        by position. Empty where the window system does not say. */
    std::vector<std::vector<std::string>> activeLayoutLabels();
}
