#pragma once

#include <optional>
#include <string>
#include <vector>

/** How a held key becomes the instrument's key: by the character the player's layout gives it
    (the fingering shapes then follow the letters), or by the place it sits on the keyboard,
    named as a US keyboard names that place (the shapes then fall under the same fingers on any
    layout: AZERTY, QWERTZ, Dvorak). */
enum class KeyReading
{
    character,
    position
};

/** "character" or "position", as the command line and the log name them. */
const char* keyReadingName (KeyReading reading);

/** The log line that says how the keys are read: "Keys read by position (as on a US keyboard)"
    or "Keys read by character (as the layout types them)". */
std::string keyReadingLine (KeyReading reading);

/** The reading a name stands for; nullopt for any other text. */
std::optional<KeyReading> keyReadingNamed (const std::string& name);

/** The US keyboard's characters by key position, as the X server numbers the keys (evdev key
    codes, which the server's default rules use: 38 is the key US keyboards mark a, 24 the one
    marked q). Plain data, no window system: the Linux key poll and key press read it in
    position mode. */
namespace KeyPositions
{
    /** What a US keyboard types on one key: unshifted and with Shift. Letters are lower case
        unshifted; the four control keys the poll names (Backspace, Tab, Return, Escape) give
        their control codes at both levels. */
    struct UsKey
    {
        char32_t base = 0;
        char32_t shifted = 0;
    };

    /** The key at that X key code on a US keyboard; nullopt for keys the poll never names (the
        modifiers, function, arrow and keypad keys). */
    std::optional<UsKey> usKeyAt (unsigned int xKeycode);

    /** The codes the key poll reports for the key at that X key code, as a US layout types it: a
        letter under its upper- and lower-case codes, any other key under its character. Empty
        for keys off the table. */
    std::vector<int> polledCodesAt (unsigned int xKeycode);

    /** A key press as JUCE delivered it: its key code and text character. */
    struct Press
    {
        int keyCode = 0;
        char32_t textCharacter = 0;
    };

    /** The press named by the key's place: what a US keyboard types there at the press's shift
        level. A press with the command modifier keeps its characters (shortcuts go by the
        letters on the keys, as the window system's do), and so does a key off the table; a
        press that typed no text still types none. */
    Press usPressFor (unsigned int xKeycode, Press delivered, bool shiftDown, bool commandDown);
}
