// The key poll names a key by the character it types in the keyboard's active layout group:
// with two layouts ("us,de") the key that types z in the German layout must poll as z while the
// German layout is on, not as the y of the first layout. A held key's repeats do not ask the
// server again until something may have changed what a poll reads.

#include "shell/input/KeyStatePoll.h"

#include "XStranding.h"

#include <gtest/gtest.h>

namespace
{
    using KeyStatePoll::KeySymbols;
    using KeyStatePoll::OutOfRangeGroup;

    constexpr unsigned long y = 'y', z = 'z', a = 'a', b = 'b', c = 'c';
    constexpr unsigned long space = 0x20, oDiaeresis = 0xf6, semicolon = ';';
    constexpr unsigned long deadAcute = 0xfe51; // types no character of its own

    const std::vector<int> yCodes { 'Y', 'y' }, zCodes { 'Z', 'z' };
}

TEST (KeyStatePollGroups, AKeyPollsAsTheCharacterOfTheActiveGroup)
{
    struct Case
    {
        const char* what;
        KeySymbols key;
        int activeGroup;
        std::vector<int> codes;
    };

    const Case cases[] = {
        { "us,de: the key of German z, US layout on",     { { y, z } }, 0, yCodes },
        { "us,de: the key of German z, German layout on", { { y, z } }, 1, zCodes },
        { "us,de: the key of German y, German layout on", { { z, y } }, 1, yCodes },
        { "us,de: the US semicolon key types o umlaut",   { { semicolon, oDiaeresis } }, 1, { 0xd6, 0xf6 } },
        { "a dead key in the active group types nothing", { { a, deadAcute } }, 1, {} },
        { "a key without symbols",                        { {} }, 0, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KeyStatePoll::codesForKey (c.key, c.activeGroup), c.codes) << c.what;
}

TEST (KeyStatePollGroups, AGroupTheKeyLacksFollowsTheKeysOutOfRangeRule)
{
    struct Case
    {
        const char* what;
        KeySymbols key;
        int activeGroup;
        int group;
    };

    const Case cases[] = {
        // The space bar usually has one group whatever the layouts: it stays the space bar.
        { "one group, wrapped",         { { space } }, 1, 0 },
        { "two groups, third wraps",    { { a, b } }, 2, 0 },
        { "two groups, fourth wraps",   { { a, b } }, 3, 1 },
        { "clamped to the last",        { { a, b }, OutOfRangeGroup::clamp }, 3, 1 },
        { "redirected",                 { { a, b, c }, OutOfRangeGroup::redirect, 1 }, 3, 1 },
        { "redirected beyond, to 0",    { { a, b }, OutOfRangeGroup::redirect, 5 }, 3, 0 },
        { "in range, no rule applies",  { { a, b, c }, OutOfRangeGroup::clamp }, 1, 1 },
        { "no symbols",                 { {} }, 0, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KeyStatePoll::groupFor (c.key, c.activeGroup), c.group) << c.what;

    EXPECT_EQ (KeyStatePoll::codesForKey ({ { space } }, 1), std::vector<int> { 32 });
}

TEST (KeyStatePoll, AHeldKeysRepeatsAskTheServerAgainOnlyOnceTheKeyboardMapOrGroupHasChanged)
{
    if (! quill::shelltest::hasJuceDisplay())
        GTEST_SKIP() << "no X display";

    constexpr int keyPress = 2, focusOut = 10; // X's event types
    constexpr unsigned int heldKey = 38;
    constexpr unsigned int secondGroup = 1u << 13; // the group's bits of an event's state
    unsigned long time = 1000;
    unsigned int state = 0; // the server's own group: the first, on this display
    const auto repeat = [&] { KeyStatePoll::noteKeyEvent (keyPress, heldKey, ++time, state); };

    /** True when a poll now asked the server. */
    const auto pollAsks = []
    {
        const auto before = quill::shelltest::requestsMadeByJuce();
        KeyStatePoll::downKeyCodes();
        return quill::shelltest::requestsMadeByJuce() != before;
    };

    // The key goes down: the next poll asks, its repeats do not.
    repeat();
    EXPECT_TRUE (pollAsks());
    repeat();
    EXPECT_FALSE (pollAsks());

    // The map read again, and the same: the repeats still need not ask.
    KeyStatePoll::refreshKeyboardMap (0);
    repeat();
    EXPECT_FALSE (pollAsks()) << "the same map names the keys as before";

    // A repeat under another layout group (switched by another program): the poll asks.
    state = secondGroup;
    repeat();
    EXPECT_TRUE (pollAsks()) << "another group names the keys differently";
    state = 0;
    repeat();
    EXPECT_FALSE (pollAsks()) << "the events' group is the one the last poll read";

    // A key code gets a symbol: the map read again names keys differently, and the poll asks.
    const auto remapped = quill::shelltest::mapUnusedKeyCode ('y');
    ASSERT_GE (remapped, 0) << "no unused key code";
    KeyStatePoll::refreshKeyboardMap (0);
    repeat();
    const bool askedAfterTheChange = pollAsks();
    quill::shelltest::unmapKeyCode (remapped);
    KeyStatePoll::refreshKeyboardMap (0);
    EXPECT_TRUE (askedAfterTheChange);

    // Later tests start from a poll that asks.
    KeyStatePoll::noteKeyEvent (focusOut, 0, 0, 0);
}
