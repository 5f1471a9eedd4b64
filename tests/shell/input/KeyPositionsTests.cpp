// Keys read by position: each X key code names the key a US keyboard has in that place, whatever
// the layout types there, so the fingering shapes fall under the same fingers on any layout.

#include "shell/input/KeyPositions.h"
#include "shell/input/KeyStatePoll.h"

#include "core/fingering/KeyNames.h"

#include <gtest/gtest.h>

namespace
{
    /** The instrument's key names for the codes the poll reports for one key code. */
    std::vector<std::string> namesAt (unsigned int xKeycode)
    {
        std::vector<std::string> names;
        for (auto code : KeyPositions::polledCodesAt (xKeycode))
            names.push_back (quill::keyNameForCode (code));

        return names;
    }
}

TEST (KeyPositions, EachKeyCodeNamesTheKeyInThatPlaceOnAUsKeyboard)
{
    struct Case
    {
        unsigned int xKeycode;
        std::vector<int> codes;
        const char* what;
    };

    const Case cases[] = {
        // The home row of the left hand: AZERTY types q there, Dvorak a o e u.
        { 38, { 'A', 'a' }, "a" }, { 39, { 'S', 's' }, "s" }, { 40, { 'D', 'd' }, "d" }, { 41, { 'F', 'f' }, "f" },
        { 24, { 'Q', 'q' }, "q, the Q key (a on AZERTY, ' on Dvorak)" },
        { 25, { 'W', 'w' }, "w (z on AZERTY)" },
        { 29, { 'Y', 'y' }, "y, an octave key (z on QWERTZ)" },
        { 52, { 'Z', 'z' }, "z (w on AZERTY, y on QWERTZ)" },
        { 10, { '1' }, "1, the octave down key (& on AZERTY)" },
        { 13, { '4' }, "4, a left-hand key" },
        { 19, { '0' }, "0" },
        { 20, { '-' }, "-" }, { 21, { '=' }, "=" },
        { 34, { '[' }, "[ (a dead circumflex on AZERTY)" }, { 35, { ']' }, "]" },
        { 47, { ';' }, "; (m on AZERTY, o umlaut on QWERTZ)" }, { 48, { '\'' }, "'" },
        { 49, { '`' }, "`" }, { 51, { '\\' }, "\\" },
        { 58, { 'M', 'm' }, "m (, on AZERTY)" },
        { 59, { ',' }, "," }, { 60, { '.' }, "." }, { 61, { '/' }, "/" },
        { 65, { ' ' }, "the space bar" },
        { 94, { '<' }, "the ISO key left of z" },
        // The control keys the character poll names too, the same on every layout.
        { 9, { 0x1b }, "Escape" }, { 22, { 0x08 }, "BackSpace" }, { 23, { 0x09 }, "Tab" }, { 36, { 0x0d }, "Return" },
        // Keys the poll never names: modifiers, arrows, function and keypad keys.
        { 50, {}, "left Shift" }, { 37, {}, "left Control" }, { 64, {}, "left Alt" }, { 108, {}, "AltGr" },
        { 111, {}, "up arrow" }, { 67, {}, "F1" }, { 87, {}, "keypad 1" }, { 8, {}, "key code 8" }, { 255, {}, "key code 255" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KeyPositions::polledCodesAt (c.xKeycode), c.codes) << c.xKeycode << ": " << c.what;

    EXPECT_EQ (namesAt (65), std::vector<std::string> { "space" });
    EXPECT_EQ (namesAt (38), (std::vector<std::string> { "a", "a" }));
}

TEST (KeyPositions, EveryKeyOfTheFingeringGroupsHasOnePlace)
{
    // Each key the fingerings, octave keys and mode keys use is found at exactly one key code.
    const auto& groups = quill::keyGroups();
    quill::KeySet used;

    for (const auto* group : { &groups.leftHandKeySet, &groups.rightHandKeySet, &groups.globalOctaveKeys,
                               &groups.tempOctaveUpKeys, &groups.tempOctaveDownKeys })
        used.insert (group->begin(), group->end());

    used.insert ({ "q", "8", "9", "0" });

    for (const auto& key : used)
    {
        int places = 0;

        for (unsigned int keycode = 8; keycode < 256; ++keycode)
            for (const auto& name : namesAt (keycode))
                if (name == key)
                {
                    ++places;
                    break;
                }

        EXPECT_EQ (places, 1) << key;
    }
}

TEST (KeyPositions, APressIsNamedByWhatAUsKeyboardTypesInItsPlace)
{
    using KeyPositions::Press;

    struct Case
    {
        const char* what;
        unsigned int xKeycode;
        Press delivered;
        bool shift, command;
        Press named;
    };

    const Case cases[] = {
        { "AZERTY q at US a",                 38, { 'q', U'q' }, false, false, { 'a', U'a' } },
        { "AZERTY a at US q: the Q key",      24, { 'a', U'a' }, false, false, { 'q', U'q' } },
        { "AZERTY & at US 1: an octave key",  10, { '&', U'&' }, false, false, { '1', U'1' } },
        { "AZERTY Shift-& types 1, US !",     10, { '1', U'1' }, true, false, { '!', U'!' } },
        { "AZERTY underscore at US 8",        17, { '_', U'_' }, false, false, { '8', U'8' } },
        { "QWERTZ z at US y",                 29, { 'z', U'z' }, false, false, { 'y', U'y' } },
        { "Shift with a letter",              38, { 'Q', U'Q' }, true, false, { 'A', U'A' } },
        { "a dead key's accent on a letter",  26, { 0xea, U'\u00ea' }, false, false, { 'e', U'e' } },
        { "the space bar",                    65, { ' ', U' ' }, false, false, { ' ', U' ' } },
        // Shortcuts keep the letters on the keys: Control with the key that types q quits.
        { "Control-q on AZERTY (US a)",       38, { 'q', 0x11 }, false, true, { 'q', 0x11 } },
        { "a press that typed no text",       38, { 'q', 0 }, false, false, { 'a', 0 } },
        { "a control key keeps its code",     22, { 8, 8 }, false, false, { 8, 8 } },
        { "a key off the table",              87, { '1', U'1' }, false, false, { '1', U'1' } },
    };

    for (const auto& c : cases)
    {
        const auto named = KeyPositions::usPressFor (c.xKeycode, c.delivered, c.shift, c.command);
        EXPECT_EQ (named.keyCode, c.named.keyCode) << c.what;
        EXPECT_EQ ((int) named.textCharacter, (int) c.named.textCharacter) << c.what;
    }
}

TEST (KeyPositions, TheCommandLineNamesBothReadings)
{
    EXPECT_EQ (keyReadingNamed ("character"), KeyReading::character);
    EXPECT_EQ (keyReadingNamed ("position"), KeyReading::position);
    EXPECT_EQ (keyReadingNamed ("Position"), std::nullopt);
    EXPECT_EQ (keyReadingNamed (""), std::nullopt);
    EXPECT_STREQ (keyReadingName (KeyReading::position), "position");
}

TEST (KeyPositions, TheKeysShowWhatTheLayoutTypes)
{
    struct Case { unsigned long keysym; std::string label; };

    const Case cases[] = {
        { 'q', "q" }, { 'A', "a" }, { '&', "&" }, { 0xe9, "\xc3\xa9" /* e acute */ },
        { 0xfe52, "^" /* dead circumflex */ }, { 0xfe57, "\xc2\xa8" /* dead diaeresis */ },
        { 0x20, "space" }, { 0x1000444, "\xd1\x84" /* Cyrillic ef, as a Unicode keysym */ },
        { 0xff08, "" /* BackSpace */ }, { 0xffe1, "" /* Shift */ }, { 0, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KeyStatePoll::labelForKeysym (c.keysym), c.label) << std::hex << c.keysym;
}
