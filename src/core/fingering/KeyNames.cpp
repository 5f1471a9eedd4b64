#include "core/fingering/KeyNames.h"

namespace quill
{

namespace
{
    /** Simple lower-case mapping for the letters a keyboard layout commonly produces: ASCII,
        Latin-1, Latin Extended-A, basic Greek and Cyrillic. Everything else (digits, punctuation,
        other scripts) is returned unchanged. */
    char32_t toLowerLatin (char32_t c)
    {
        if (c >= U'A' && c <= U'Z')
            return c + 0x20;

        if (c >= 0xc0 && c <= 0xde && c != 0xd7) // À..Þ without ×
            return c + 0x20;

        if (c == 0x178) // Ÿ
            return 0xff;

        if ((c >= 0x100 && c <= 0x12f) || (c >= 0x132 && c <= 0x137) || (c >= 0x14a && c <= 0x177))
            return (c % 2 == 0) ? c + 1 : c;

        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
            return (c % 2 == 1) ? c + 1 : c;

        if (c >= 0x391 && c <= 0x3a9 && c != 0x3a2) // Α..Ω
            return c + 0x20;

        if (c >= 0x400 && c <= 0x40f) // Ѐ..Џ
            return c + 0x50;

        if (c >= 0x410 && c <= 0x42f) // А..Я
            return c + 0x20;

        return c;
    }

    bool isEncodable (char32_t c)
    {
        return c != 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
    }

    std::string toUtf8 (char32_t c)
    {
        std::string s;

        if (c < 0x80)
        {
            s += (char) c;
        }
        else if (c < 0x800)
        {
            s += (char) (0xc0 | (c >> 6));
            s += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            s += (char) (0xe0 | (c >> 12));
            s += (char) (0x80 | ((c >> 6) & 0x3f));
            s += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            s += (char) (0xf0 | (c >> 18));
            s += (char) (0x80 | ((c >> 12) & 0x3f));
            s += (char) (0x80 | ((c >> 6) & 0x3f));
            s += (char) (0x80 | (c & 0x3f));
        }

        return s;
    }
}

KeyName keyNameForCode (int keyCode)
{
    if (keyCode == 32)
        return "space";

    // A code that is no character (negative, a surrogate, beyond Unicode) names no key; the
    // empty name is never stored.
    if (keyCode <= 0)
        return {};

    return keyNameForText ((char32_t) keyCode);
}

KeyName keyNameForText (char32_t textCharacter)
{
    if (! isEncodable (textCharacter))
        return {};

    return toUtf8 (toLowerLatin (textCharacter));
}

std::string keyList (const KeySet& keys)
{
    std::string text;

    for (const auto& key : keys)
        text += key + " ";

    return text;
}

bool isSubsetOf (const KeySet& subset, const KeySet& superset)
{
    for (const auto& key : subset)
        if (superset.count (key) == 0)
            return false;

    return true;
}

KeySet keysIn (const KeySet& keys, const KeySet& group)
{
    KeySet result;

    for (const auto& key : keys)
        if (group.count (key) > 0)
            result.insert (result.end(), key);

    return result;
}

FingeringTable makeFingeringTable (std::initializer_list<std::pair<const KeySet, int>> entries)
{
    // Inserted one by one: map::insert leaves an existing key alone, so the first occurrence of a
    // key set wins (constructing a map from a list leaves that choice unspecified).
    FingeringTable table;

    for (const auto& entry : entries)
        table.insert (entry);

    return table;
}

} // namespace quill
