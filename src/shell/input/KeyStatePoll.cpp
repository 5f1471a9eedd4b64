// On Linux JUCE's KeyPress::isKeyCurrentlyDown cannot serve as the key-state poll:
// - it maps a character to the physical key that can type it, at any shift level, so a held key
//   is reported under every character it produces (";" also as ":", "4" also as "$", "[" as "{"),
//   which puts characters into the chord that were never meant;
// - characters without a key on the layout are looked up as key 0, whose bit JUCE keeps from
//   the focus event's key vector, so after a focus change dozens of control codes can read as
//   down.
// So on Linux the poll reads the server's key map and names every key that is down by the
// character of its unshifted level. Elsewhere JUCE's call does the job.

#include "KeyStatePoll.h"

// Brings in JUCE's X11 window system (its display and lock); only used on Linux and BSD.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace
{
    constexpr int firstPolledCode = 8;
    constexpr int lastPolledCode = 254;

    bool isAsciiLowerLetter (unsigned long c) { return c >= 'a' && c <= 'z'; }

    bool isLatin1LowerLetter (unsigned long c) { return c >= 0xe0 && c <= 0xfe && c != 0xf7; }
}

std::vector<int> KeyStatePoll::codesForBaseKeysym (unsigned long keysym)
{
    // The four keys that JUCE itself names by a control code.
    switch (keysym)
    {
        case 0xff08: return { 8 };  // BackSpace
        case 0xff09: return { 9 };  // Tab
        case 0xff0d: return { 13 }; // Return
        case 0xff1b: return { 27 }; // Escape
        default: break;
    }

    const auto printable = (keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xfe);

    if (! printable)
        return {};

    const auto code = (int) keysym;

    // A letter is reported under its upper- and lower-case codes, which name the same key.
    if (isAsciiLowerLetter (keysym) || isLatin1LowerLetter (keysym))
        return { code - 0x20, code };

    return { code };
}

#if JUCE_LINUX || JUCE_BSD

std::vector<int> KeyStatePoll::downKeyCodes()
{
    std::vector<int> codes;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return codes;

    auto* display = windowSystem->getDisplay();
    char keys[32] = {};

    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        XQueryKeymap (display, keys);

        for (int keycode = 8; keycode < 256; ++keycode)
        {
            if ((keys[keycode >> 3] & (1 << (keycode & 7))) == 0)
                continue;

            const auto keysym = XkbKeycodeToKeysym (display, (KeyCode) keycode, 0, 0);

            for (auto code : codesForBaseKeysym ((unsigned long) keysym))
                codes.push_back (code);
        }
    }

    codes.erase (std::remove_if (codes.begin(), codes.end(),
                                 [] (int c) { return c < firstPolledCode || c > lastPolledCode; }),
                 codes.end());
    std::sort (codes.begin(), codes.end());
    codes.erase (std::unique (codes.begin(), codes.end()), codes.end());
    return codes;
}

#else

std::vector<int> KeyStatePoll::downKeyCodes()
{
    std::vector<int> codes;

    for (int code = firstPolledCode; code <= lastPolledCode; ++code)
        if (juce::KeyPress::isKeyCurrentlyDown (code))
            codes.push_back (code);

    return codes;
}

#endif
