#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill
{
using test::keys;

TEST (KeyNames, PollCodesGiveLowerCaseNames)
{
    struct Case { int code; const char* name; };
    const Case cases[] = {
        { 65, "a" }, { 97, "a" },        // a letter is reported under both codes, one name
        { 90, "z" }, { 122, "z" },
        { 32, "space" },
        { 52, "4" }, { 49, "1" },
        { 44, "," }, { 46, "." }, { 59, ";" }, { 91, "[" }, { 93, "]" },
        { 9, "\t" }, { 13, "\r" }, { 27, "\x1b" }, { 127, "\x7f" }, // control keys keep their character
        { 200, "\xc3\xa8" },             // È -> è, UTF-8
        { 215, "\xc3\x97" },             // × is no letter and stays
        { 223, "\xc3\x9f" },             // ß has no upper case and stays
        { 233, "\xc3\xa9" },             // é stays é
    };

    for (const auto& c : cases)
        EXPECT_EQ (keyNameForCode (c.code), c.name) << "code " << c.code;
}

TEST (KeyNames, TextCharactersGiveLowerCaseNames)
{
    struct Case { char32_t text; const char* name; };
    const Case cases[] = {
        { U'a', "a" }, { U'A', "a" },     // Shift with a still plays a
        { U'!', "!" }, { U'@', "@" },     // shifted digits give their own characters
        { U'3', "3" }, { U';', ";" },
        { U' ', " " },                    // the space bar is named by its key code, not its text
        { 0, "" },                        // no text character: no name
        { U'\u00c4', "\xc3\xa4" },        // Ä -> ä
        { U'\u0141', "\xc5\x82" },        // Ł -> ł
        { U'\u0178', "\xc3\xbf" },        // Ÿ -> ÿ
        { U'\u0424', "\xd1\x84" },        // Ф -> ф
        { U'\u0401', "\xd1\x91" },        // Ё -> ё
        { U'\u03a3', "\xcf\x83" },        // Σ -> σ
        { U'\u20ac', "\xe2\x82\xac" },    // € stays, three bytes
        { U'\U0001f3b7', "\xf0\x9f\x8e\xb7" }, // beyond the basic plane: four bytes
        { (char32_t) 0xd800, "" },        // a lone surrogate is no character
        { (char32_t) 0x110000, "" },      // beyond Unicode
    };

    for (const auto& c : cases)
        EXPECT_EQ (keyNameForText (c.text), c.name) << "U+" << std::hex << (unsigned) c.text;
}

TEST (KeySets, OrderIsByCharacterCodeWithSpaceBetweenSAndT)
{
    EXPECT_EQ (keyList (keys ("space d")), "d space ");
    EXPECT_EQ (keyList (keys ("t space s")), "s space t ");
    EXPECT_EQ (keyList (keys ("a ; , 4")), ", 4 ; a ");
    EXPECT_EQ (keyList (keys ("] [ p")), "[ ] p ");
    EXPECT_EQ (keyList ({}), "");
}

TEST (KeySets, EqualityIgnoresInsertionOrderAndDuplicates)
{
    KeySet built;

    for (const char* k : { "f", "d", "s", "a", "a" })
        built.insert (k);

    EXPECT_EQ (built, keys ("a s d f"));
    EXPECT_NE (built, keys ("a s d"));
}

TEST (KeySets, TablesOfKeySetsAreOrderedLexicographically)
{
    // A set that is the beginning of another sorts first; otherwise the first differing name decides.
    EXPECT_LT (keys ("d f"), keys ("d f s"));
    EXPECT_LT (keys ("a d f s"), keys ("d f"));
    EXPECT_LT (keys ("4 c x z"), keys ("c x"));
}

TEST (KeySets, SubsetAndGroupFilter)
{
    EXPECT_TRUE (isSubsetOf ({}, {}));
    EXPECT_TRUE (isSubsetOf ({}, keys ("a")));
    EXPECT_TRUE (isSubsetOf (keys ("d f"), keys ("a d f s")));
    EXPECT_TRUE (isSubsetOf (keys ("a d f s"), keys ("a d f s")));
    EXPECT_FALSE (isSubsetOf (keys ("d g"), keys ("a d f s")));
    EXPECT_FALSE (isSubsetOf (keys ("a"), {}));

    EXPECT_EQ (keysIn (keys ("a j k space 1"), keys ("i j k space")), keys ("j k space"));
    EXPECT_EQ (keysIn (keys ("a s"), keys ("j k")), KeySet {});
    EXPECT_EQ (keysIn ({}, keys ("j k")), KeySet {});
}

TEST (FingeringTableBuilding, FirstOccurrenceOfAKeySetWins)
{
    const auto table = makeFingeringTable ({
        { keys ("e i r t"), 77 },
        { keys ("d f"), 69 },
        { keys ("t r i e"), 79 },
    });

    EXPECT_EQ (table.size(), 2u);
    EXPECT_EQ (table.at (keys ("e i r t")), 77);
    EXPECT_EQ (table.at (keys ("d f")), 69);
}

} // namespace quill
