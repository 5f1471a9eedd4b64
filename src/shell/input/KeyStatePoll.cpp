// On Linux JUCE's KeyPress::isKeyCurrentlyDown cannot serve as the key-state poll:
// - it maps a character to the physical key that can type it, at any shift level, so a held key
//   is reported under every character it produces (";" also as ":", "4" also as "$", "[" as "{"),
//   which puts characters into the chord that were never meant;
// - characters without a key on the layout are looked up as key 0, whose bit JUCE keeps from
//   the focus event's key vector, so after a focus change dozens of control codes can read as
//   down.
// So on Linux the poll reads the server's key map and names every key that is down by the
// character of its unshifted level in the active layout group (with two layouts, "us,de", a key
// types the character of the layout that is switched on). Windows asks the system the same way
// (GetAsyncKeyState). Elsewhere JUCE's call does the job.

#include "shell/input/KeyStatePoll.h"
#include "shell/input/KeyRepeatTracker.h"

#include "core/fingering/KeyNames.h"

// Brings in JUCE's X11 window system (its display and lock); only used on Linux and BSD.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// After JUCE's X headers, which it includes too.
#include "shell/input/KeyRepeatShortcut.h"

#include <algorithm>
#include <memory>
#include <utility>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace
{
    constexpr int firstPolledCode = 8;
    constexpr int lastPolledCode = 254;

    bool isAsciiLowerLetter (unsigned long c) { return c >= 'a' && c <= 'z'; }

    bool isLatin1LowerLetter (unsigned long c) { return c >= 0xe0 && c <= 0xfe && c != 0xf7; }

    std::vector<int>& lastReading()
    {
        static std::vector<int> codes;
        return codes;
    }

    /** The codes the poll reports, sorted, each once, without those outside its range (a key
        can be named by several codes, and several keys by one). */
    [[maybe_unused]] std::vector<int> inPolledRangeOnce (std::vector<int> codes)
    {
        codes.erase (std::remove_if (codes.begin(), codes.end(),
                                     [] (int c) { return c < firstPolledCode || c > lastPolledCode; }),
                     codes.end());
        std::sort (codes.begin(), codes.end());
        codes.erase (std::unique (codes.begin(), codes.end()), codes.end());
        return codes;
    }

    std::vector<int> remembered (std::vector<int> codes)
    {
        lastReading() = codes;
        return codes;
    }

    /** Fed by Xlib's event conversion and read by the poll, both with the display locked. */
    [[maybe_unused]] KeyRepeatTracker& repeatTracker()
    {
        static KeyRepeatTracker tracker;
        return tracker;
    }

    KeyReading& currentReading()
    {
        static KeyReading reading = KeyReading::character;
        return reading;
    }

    /** The layout group the last poll read the keys under; -1 before the first. */
    [[maybe_unused]] int& groupOfLastReading()
    {
        static int group = -1;
        return group;
    }
}

KeyReading KeyStatePoll::reading()
{
    return currentReading();
}

KeyPositions::Press KeyStatePoll::pressFor (KeyPositions::Press delivered, bool shiftDown, bool commandDown)
{
    if (currentReading() != KeyReading::position)
        return delivered;

    // The key's place comes with the window system's event; a press made up by the program has
    // none, and keeps its characters.
    const auto keycode = KeyRepeatShortcut::keycodeBeingDelivered();
    return keycode.has_value() ? KeyPositions::usPressFor (*keycode, delivered, shiftDown, commandDown) : delivered;
}

const std::vector<int>& KeyStatePoll::lastDownKeyCodes()
{
    return lastReading();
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

int KeyStatePoll::groupFor (const KeySymbols& key, int activeGroup)
{
    const auto groups = (int) key.baseKeysymPerGroup.size();

    if (groups == 0)
        return -1;

    if (activeGroup >= 0 && activeGroup < groups)
        return activeGroup;

    // XKB's rule for a group the key lacks (XkbTranslateKeyCode): wrap by default.
    switch (key.outOfRange)
    {
        case OutOfRangeGroup::clamp:
            return activeGroup < 0 ? 0 : groups - 1;

        case OutOfRangeGroup::redirect:
            return (key.redirectGroup >= 0 && key.redirectGroup < groups) ? key.redirectGroup : 0;

        case OutOfRangeGroup::wrap:
            break;
    }

    return ((activeGroup % groups) + groups) % groups;
}

std::vector<int> KeyStatePoll::codesForKey (const KeySymbols& key, int activeGroup)
{
    const auto group = groupFor (key, activeGroup);

    if (group < 0)
        return {};

    return codesForBaseKeysym (key.baseKeysymPerGroup[(std::size_t) group]);
}

std::string KeyStatePoll::labelForKeysym (unsigned long keysym)
{
    // Dead keys type their accent with the next key; on the key they show it alone.
    switch (keysym)
    {
        case 0xfe50: return quill::keyNameForText (U'`');      // dead_grave
        case 0xfe51: return quill::keyNameForText (U'\u00b4'); // dead_acute
        case 0xfe52: return quill::keyNameForText (U'^');      // dead_circumflex
        case 0xfe53: return quill::keyNameForText (U'~');      // dead_tilde
        case 0xfe54: return quill::keyNameForText (U'\u00af'); // dead_macron
        case 0xfe57: return quill::keyNameForText (U'\u00a8'); // dead_diaeresis
        case 0xfe58: return quill::keyNameForText (U'\u00b0'); // dead_abovering
        case 0xfe5b: return quill::keyNameForText (U'\u00b8'); // dead_cedilla
        default: break;
    }

    if (keysym == 0x20)
        return quill::keyNameForCode (0x20);

    if ((keysym > 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return quill::keyNameForText ((char32_t) keysym);

    // Unicode keysyms carry their code point above 0x1000000.
    if (keysym >= 0x10000a0 && keysym <= 0x110ffff)
        return quill::keyNameForText ((char32_t) (keysym - 0x1000000));

    return {};
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
    /** The server's key symbol map, as XkbGetMap returns it. */
    struct SymbolMap
    {
        explicit SymbolMap (Display* display) : desc (XkbGetMap (display, XkbKeySymsMask, XkbUseCoreKbd)) {}

        ~SymbolMap()
        {
            if (desc != nullptr)
                XkbFreeKeyboard (desc, 0, True);
        }

        SymbolMap (const SymbolMap&) = delete;
        SymbolMap& operator= (const SymbolMap&) = delete;

        XkbDescPtr desc = nullptr;
        juce::uint32 readAt = juce::Time::getMillisecondCounter();
    };

    /** The symbol map the key events use: read once, and again only by KeyStatePoll::refreshKeyboardMap, which
        the key handlers call once the instrument has had the event. The map is a reply of a few
        kilobytes, and layouts change far more seldom than keys go down. */
    std::shared_ptr<const SymbolMap> cachedSymbolMap;

    std::shared_ptr<const SymbolMap> symbolMapFor (Display* display)
    {
        if (cachedSymbolMap == nullptr || cachedSymbolMap->desc == nullptr)
            cachedSymbolMap = std::make_shared<const SymbolMap> (display);

        return cachedSymbolMap;
    }

    /** One key's base symbols and group rule in the map: what a poll names it by. */
    KeyStatePoll::KeySymbols symbolsOf (XkbDescPtr desc, int keycode)
    {
        KeyStatePoll::KeySymbols key;

        if (desc == nullptr || desc->map == nullptr || keycode < desc->min_key_code || keycode > desc->max_key_code)
            return key;

        const auto groups = XkbKeyNumGroups (desc, keycode);

        for (int group = 0; group < groups; ++group)
            key.baseKeysymPerGroup.push_back ((unsigned long) XkbKeySymEntry (desc, keycode, 0, group));

        const auto groupInfo = XkbKeyGroupInfo (desc, keycode);

        switch (XkbOutOfRangeGroupAction (groupInfo))
        {
            case XkbClampIntoRange:
                key.outOfRange = KeyStatePoll::OutOfRangeGroup::clamp;
                break;

            case XkbRedirectIntoRange:
                key.outOfRange = KeyStatePoll::OutOfRangeGroup::redirect;
                key.redirectGroup = XkbOutOfRangeGroupNumber (groupInfo);
                break;

            default:
                key.outOfRange = KeyStatePoll::OutOfRangeGroup::wrap;
                break;
        }

        return key;
    }

    /** True when the two maps name every key alike, so that a poll reads the same under both. */
    bool nameKeysAlike (XkbDescPtr a, XkbDescPtr b)
    {
        for (int keycode = 8; keycode < 256; ++keycode)
        {
            const auto first = symbolsOf (a, keycode), second = symbolsOf (b, keycode);

            if (first.baseKeysymPerGroup != second.baseKeysymPerGroup || first.outOfRange != second.outOfRange
                || first.redirectGroup != second.redirectGroup)
                return false;
        }

        return true;
    }

    /** The server's keyboard: its symbol map and the group that is switched on. */
    class KeyboardMap
    {
    public:
        /** The group is asked every time (switching layouts is a keystroke away); the map comes
            from the cache unless a fresh one is asked for. */
        KeyboardMap (Display* display, bool freshMap)
            : map (freshMap ? std::make_shared<const SymbolMap> (display) : symbolMapFor (display)),
              desc (map->desc)
        {
            XkbStateRec state {};

            if (XkbGetState (display, XkbUseCoreKbd, &state) == Success)
                activeGroup = state.group;
        }

        bool isValid() const { return desc != nullptr && desc->map != nullptr; }

        KeyStatePoll::KeySymbols symbolsOf (int keycode) const
        {
            return isValid() ? ::symbolsOf (desc, keycode) : KeyStatePoll::KeySymbols {};
        }

        std::vector<int> codesOf (int keycode) const
        {
            return KeyStatePoll::codesForKey (symbolsOf (keycode), activeGroup);
        }

        int activeGroup = 0;

    private:
        std::shared_ptr<const SymbolMap> map;
        XkbDescPtr desc = nullptr;
    };

    /** X key codes of the keys as they sit on a PC keyboard (evdev numbering, which the server's
        default rules use): the number row from 1, the three letter rows from Q, A and Z, and the
        space bar. */
    const std::vector<std::vector<int>>& blockKeycodeRows()
    {
        static const std::vector<std::vector<int>> rows {
            { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21 },
            { 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35 },
            { 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48 },
            { 52, 53, 54, 55, 56, 57, 58, 59, 60, 61 },
            { 65 },
        };
        return rows;
    }

    Display* juceDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

std::vector<int> KeyStatePoll::downKeyCodes()
{
    std::vector<int> codes;

    auto* display = juceDisplay();

    if (display == nullptr)
        return codes;

    char keys[32] = {};

    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;

        if (repeatTracker().lastReadingStillHolds())
            return lastReading();

        repeatTracker().pollStarted();
        XQueryKeymap (display, keys);

        const KeyboardMap keyboard (display, false);
        groupOfLastReading() = keyboard.activeGroup;
        const bool byPosition = currentReading() == KeyReading::position;

        for (int keycode = 8; keycode < 256; ++keycode)
        {
            if ((keys[keycode >> 3] & (1 << (keycode & 7))) == 0)
                continue;

            for (auto code : byPosition ? KeyPositions::polledCodesAt ((unsigned int) keycode) : keyboard.codesOf (keycode))
                codes.push_back (code);
        }
    }

    return remembered (inPolledRangeOnce (std::move (codes)));
}

void KeyStatePoll::setReading (KeyReading reading)
{
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    // A reading taken the other way names the keys differently: the next poll asks again.
    if (std::exchange (currentReading(), reading) != reading)
        repeatTracker().note (KeyRepeatTracker::Event::other, 0, 0);
}

void KeyStatePoll::noteKeyEvent (int xEventType, unsigned int keycode, unsigned long time, unsigned int state)
{
    using Event = KeyRepeatTracker::Event;

    switch (xEventType)
    {
        case 2: /* KeyPress */   repeatTracker().note (Event::press, keycode, time); break;
        case 3: /* KeyRelease */ repeatTracker().note (Event::release, keycode, time); break;
        case FocusIn:
        case FocusOut:
        case KeymapNotify:
        case MappingNotify:      repeatTracker().note (Event::other, 0, 0); break;
        default: break;
    }

    // A key event carries the keyboard's layout group in its state. Another group than the last
    // poll read under (a layout switched by another program, no key of this window between)
    // names the keys differently: the next poll asks again.
    const bool isKeyEvent = xEventType == 2 || xEventType == 3;

    if (isKeyEvent && groupOfLastReading() >= 0 && (int) XkbGroupForCoreState (state) != groupOfLastReading())
        repeatTracker().note (Event::other, 0, 0);
}

void KeyStatePoll::refreshKeyboardMap (int olderThanMs)
{
    auto* display = juceDisplay();

    if (display == nullptr || cachedSymbolMap == nullptr
        || juce::Time::getMillisecondCounter() - cachedSymbolMap->readAt < (juce::uint32) olderThanMs)
        return;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto fresh = std::make_shared<const SymbolMap> (display);
    const bool alike = nameKeysAlike (cachedSymbolMap->desc, fresh->desc);
    cachedSymbolMap = std::move (fresh);

    // A reading taken under the old map may name the keys differently: the next poll asks again.
    // The same map names them alike, and a held key's repeats go on without asking (the refresh
    // comes once a second during a hold, and each poll costs two round trips to the server).
    if (! alike)
        repeatTracker().note (KeyRepeatTracker::Event::other, 0, 0);
}

std::vector<std::vector<std::string>> KeyStatePoll::activeLayoutRows()
{
    const auto& keycodeRows = blockKeycodeRows();
    std::vector<std::vector<std::string>> rows;
    auto* display = juceDisplay();

    if (display == nullptr)
        return rows;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const KeyboardMap keyboard (display, true);

    if (! keyboard.isValid())
        return rows;

    for (const auto& keycodes : keycodeRows)
    {
        auto& names = rows.emplace_back();

        for (auto keycode : keycodes)
        {
            // The lower-case code comes last for a letter; both name the same key.
            const auto codes = keyboard.codesOf (keycode);
            names.push_back (codes.empty() ? std::string() : quill::keyNameForCode (codes.back()));
        }
    }

    return rows;
}

std::vector<std::vector<std::string>> KeyStatePoll::activeLayoutLabels()
{
    std::vector<std::vector<std::string>> rows;
    auto* display = juceDisplay();

    if (display == nullptr)
        return rows;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const KeyboardMap keyboard (display, true);

    if (! keyboard.isValid())
        return rows;

    for (const auto& keycodes : blockKeycodeRows())
    {
        auto& labels = rows.emplace_back();

        for (auto keycode : keycodes)
        {
            const auto key = keyboard.symbolsOf (keycode);
            const auto group = groupFor (key, keyboard.activeGroup);
            labels.push_back (group < 0 ? std::string() : labelForKeysym (key.baseKeysymPerGroup[(std::size_t) group]));
        }
    }

    return rows;
}

#elif JUCE_WINDOWS

// JUCE's KeyPress::isKeyCurrentlyDown on Windows maps a character to a virtual-key code by its
// value, so codes that are not letters, digits or its few punctuation marks name other keys
// there ('$' is VK_HOME, '{' is F12, the Latin-1 letters are the OEM keys), and ';' reads as ':'
// too. So the poll asks the system which virtual keys are down (GetAsyncKeyState) and names each
// by the character its unshifted level types in the active layout, as on X11: a letter under
// both its cases, the keypad not at all.

namespace
{
    /** The character the key types without Shift in the given layout, as the X11 poll's base
        keysym: a Latin-1 letter in lower case, 8, 9, 13 and 27 for BackSpace, Tab, Return and
        Escape; 0 for a key that types nothing polled (the keypad among them). */
    unsigned long baseCharacterOf (UINT virtualKey, HKL layout)
    {
        if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_DIVIDE)
            return 0;

        // A dead key has its top bit set; the rest is the character it shows.
        auto character = (unsigned long) (MapVirtualKeyExW (virtualKey, MAPVK_VK_TO_CHAR, layout) & 0x7fffffffu);

        switch (character)
        {
            case 8:  return 0xff08;
            case 9:  return 0xff09;
            case 13: return 0xff0d;
            case 27: return 0xff1b;
            default: break;
        }

        // The unshifted level of a letter is its lower case (the system gives the upper).
        if ((character >= 'A' && character <= 'Z') || (character >= 0xc0 && character <= 0xde && character != 0xd7))
            character += 0x20;

        return character;
    }
}

std::vector<int> KeyStatePoll::downKeyCodes()
{
    std::vector<int> codes;
    const auto layout = GetKeyboardLayout (0);

    for (UINT virtualKey = 8; virtualKey < 255; ++virtualKey)
    {
        if ((GetAsyncKeyState ((int) virtualKey) & 0x8000) == 0)
            continue;

        if (const auto character = baseCharacterOf (virtualKey, layout); character != 0)
            for (auto code : codesForBaseKeysym (character))
                codes.push_back (code);
    }

    return remembered (inPolledRangeOnce (std::move (codes)));
}

// The system reports the physical state itself; an auto-repeat changes nothing in it.
void KeyStatePoll::noteKeyEvent (int, unsigned int, unsigned long, unsigned int) {}

void KeyStatePoll::refreshKeyboardMap (int) {}

std::vector<std::vector<std::string>> KeyStatePoll::activeLayoutRows()
{
    // Set 1 scan codes of the keys as they sit on a PC keyboard: the number row from 1, the three
    // letter rows from Q, A and Z, the space bar.
    const std::vector<std::vector<UINT>> scanCodeRows {
        { 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d },
        { 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b },
        { 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28 },
        { 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35 },
        { 0x39 },
    };

    const auto layout = GetKeyboardLayout (0);
    std::vector<std::vector<std::string>> rows;

    for (const auto& scanCodes : scanCodeRows)
    {
        auto& names = rows.emplace_back();

        for (auto scanCode : scanCodes)
        {
            const auto virtualKey = MapVirtualKeyExW (scanCode, MAPVK_VSC_TO_VK, layout);
            const auto codes = virtualKey != 0 ? codesForBaseKeysym (baseCharacterOf (virtualKey, layout))
                                               : std::vector<int>();
            // The lower-case code comes last for a letter; both name the same key.
            names.push_back (codes.empty() ? std::string() : quill::keyNameForCode (codes.back()));
        }
    }

    return rows;
}

std::vector<std::vector<std::string>> KeyStatePoll::activeLayoutLabels()
{
    // The chart draws the keys with the characters they are read by.
    return activeLayoutRows();
}

// Windows reads the keys by character only: the reading is kept, and changes nothing.
void KeyStatePoll::setReading (KeyReading reading)
{
    currentReading() = reading;
}

#else

std::vector<std::vector<std::string>> KeyStatePoll::activeLayoutLabels()
{
    return {};
}

void KeyStatePoll::setReading (KeyReading reading)
{
    currentReading() = reading;
}

void KeyStatePoll::noteKeyEvent (int, unsigned int, unsigned long, unsigned int) {}

void KeyStatePoll::refreshKeyboardMap (int) {}

std::vector<std::vector<std::string>> KeyStatePoll::activeLayoutRows()
{
    return {};
}

std::vector<int> KeyStatePoll::downKeyCodes()
{
    std::vector<int> codes;

    for (int code = firstPolledCode; code <= lastPolledCode; ++code)
        if (juce::KeyPress::isKeyCurrentlyDown (code))
            codes.push_back (code);

    return remembered (std::move (codes));
}

#endif
