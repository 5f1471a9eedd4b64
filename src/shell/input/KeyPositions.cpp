#include "shell/input/KeyPositions.h"

#include <array>

const char* keyReadingName (KeyReading reading)
{
    return reading == KeyReading::position ? "position" : "character";
}

std::string keyReadingLine (KeyReading reading)
{
    return reading == KeyReading::position ? "Keys read by position (as on a US keyboard)"
                                           : "Keys read by character (as the layout types them)";
}

std::optional<KeyReading> keyReadingNamed (const std::string& name)
{
    if (name == keyReadingName (KeyReading::character)) return KeyReading::character;
    if (name == keyReadingName (KeyReading::position))  return KeyReading::position;
    return std::nullopt;
}

namespace
{
    struct Entry
    {
        unsigned int xKeycode;
        KeyPositions::UsKey key;
    };

    // The US layout on a PC keyboard (xkb "us" with the pc105 model), evdev key codes.
    constexpr std::array usKeyboard {
        Entry { 9, { 0x1b, 0x1b } },  // Escape
        Entry { 10, { '1', '!' } }, Entry { 11, { '2', '@' } }, Entry { 12, { '3', '#' } },
        Entry { 13, { '4', '$' } }, Entry { 14, { '5', '%' } }, Entry { 15, { '6', '^' } },
        Entry { 16, { '7', '&' } }, Entry { 17, { '8', '*' } }, Entry { 18, { '9', '(' } },
        Entry { 19, { '0', ')' } }, Entry { 20, { '-', '_' } }, Entry { 21, { '=', '+' } },
        Entry { 22, { 0x08, 0x08 } }, // BackSpace
        Entry { 23, { 0x09, 0x09 } }, // Tab
        Entry { 24, { 'q', 'Q' } }, Entry { 25, { 'w', 'W' } }, Entry { 26, { 'e', 'E' } },
        Entry { 27, { 'r', 'R' } }, Entry { 28, { 't', 'T' } }, Entry { 29, { 'y', 'Y' } },
        Entry { 30, { 'u', 'U' } }, Entry { 31, { 'i', 'I' } }, Entry { 32, { 'o', 'O' } },
        Entry { 33, { 'p', 'P' } }, Entry { 34, { '[', '{' } }, Entry { 35, { ']', '}' } },
        Entry { 36, { 0x0d, 0x0d } }, // Return
        Entry { 38, { 'a', 'A' } }, Entry { 39, { 's', 'S' } }, Entry { 40, { 'd', 'D' } },
        Entry { 41, { 'f', 'F' } }, Entry { 42, { 'g', 'G' } }, Entry { 43, { 'h', 'H' } },
        Entry { 44, { 'j', 'J' } }, Entry { 45, { 'k', 'K' } }, Entry { 46, { 'l', 'L' } },
        Entry { 47, { ';', ':' } }, Entry { 48, { '\'', '"' } }, Entry { 49, { '`', '~' } },
        Entry { 51, { '\\', '|' } },
        Entry { 52, { 'z', 'Z' } }, Entry { 53, { 'x', 'X' } }, Entry { 54, { 'c', 'C' } },
        Entry { 55, { 'v', 'V' } }, Entry { 56, { 'b', 'B' } }, Entry { 57, { 'n', 'N' } },
        Entry { 58, { 'm', 'M' } }, Entry { 59, { ',', '<' } }, Entry { 60, { '.', '>' } },
        Entry { 61, { '/', '?' } },
        Entry { 65, { ' ', ' ' } },   // the space bar
        Entry { 94, { '<', '>' } },   // the ISO key left of z
    };

    bool isControl (char32_t c) { return c < 0x20; }
}

std::optional<KeyPositions::UsKey> KeyPositions::usKeyAt (unsigned int xKeycode)
{
    for (const auto& entry : usKeyboard)
        if (entry.xKeycode == xKeycode)
            return entry.key;

    return std::nullopt;
}

std::vector<int> KeyPositions::polledCodesAt (unsigned int xKeycode)
{
    const auto key = usKeyAt (xKeycode);

    if (! key.has_value())
        return {};

    const auto code = (int) key->base;

    // A letter is reported under its upper- and lower-case codes, which name the same key.
    if (key->base >= 'a' && key->base <= 'z')
        return { code - 0x20, code };

    return { code };
}

KeyPositions::Press KeyPositions::usPressFor (unsigned int xKeycode, Press delivered, bool shiftDown, bool commandDown)
{
    const auto key = usKeyAt (xKeycode);

    if (commandDown || ! key.has_value() || isControl (key->base))
        return delivered;

    const auto typed = shiftDown ? key->shifted : key->base;
    return { (int) typed, delivered.textCharacter != 0 ? typed : char32_t (0) };
}
