#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quill
{
using test::keys;

namespace
{
    KeySet unite (std::initializer_list<const KeySet*> sets)
    {
        KeySet result;

        for (const auto* s : sets)
            result.insert (s->begin(), s->end());

        return result;
    }

    bool disjoint (const KeySet& a, const KeySet& b)
    {
        return keysIn (a, b).empty();
    }
}

TEST (KeyGroups, ContentsInSetOrder)
{
    const auto& g = keyGroups();

    struct Case { const KeySet& group; const char* list; };
    const Case cases[] = {
        { g.leftHandKeySet,     "4 a c d e f r s t w x z " },
        { g.rightHandKeySet,    ", . ; [ ] i j k l m n o p space " },
        { g.leftTopRow,         "e r t w " },
        { g.leftHomeRow,        "a d f s " },
        { g.leftBottomRow,      "4 c x z " },
        { g.rightTopRow,        "[ ] i o p " },
        { g.rightHomeRow,       "; j k l " },
        { g.rightBottomRow,     ", . m n " },
        { g.globalOctaveKeys,   "1 2 3 " },
        { g.tempOctaveUpKeys,   "b h u " },
        { g.tempOctaveDownKeys, "g v y " },
    };

    for (const auto& c : cases)
        EXPECT_EQ (keyList (c.group), c.list);
}

TEST (KeyGroups, HandsAreTheirRowsAndSpaceBelongsToNoRow)
{
    const auto& g = keyGroups();

    EXPECT_EQ (g.leftHandKeySet, unite ({ &g.leftTopRow, &g.leftHomeRow, &g.leftBottomRow }));

    auto right = unite ({ &g.rightTopRow, &g.rightHomeRow, &g.rightBottomRow });
    right.insert ("space");
    EXPECT_EQ (g.rightHandKeySet, right);

    for (const auto* row : { &g.leftTopRow, &g.leftHomeRow, &g.leftBottomRow,
                             &g.rightTopRow, &g.rightHomeRow, &g.rightBottomRow })
        EXPECT_EQ (row->count ("space"), 0u);
}

TEST (KeyGroups, HandAndOctaveGroupsArePairwiseDisjoint)
{
    const auto& g = keyGroups();
    const KeySet* groups[] = { &g.leftHandKeySet, &g.rightHandKeySet, &g.globalOctaveKeys,
                               &g.tempOctaveUpKeys, &g.tempOctaveDownKeys };

    for (size_t i = 0; i < std::size (groups); ++i)
        for (size_t j = i + 1; j < std::size (groups); ++j)
            EXPECT_TRUE (disjoint (*groups[i], *groups[j])) << i << " / " << j;
}

TEST (KeyGroups, EveryLetterButQHasExactlyOneHome)
{
    const auto& g = keyGroups();

    for (char c = 'a'; c <= 'z'; ++c)
    {
        const std::string name (1, c);
        const auto homes = g.leftHandKeySet.count (name) + g.rightHandKeySet.count (name)
                         + g.tempOctaveUpKeys.count (name) + g.tempOctaveDownKeys.count (name);

        EXPECT_EQ (homes, c == 'q' ? 0u : 1u) << name;
    }
}

TEST (KeyGroups, UngroupedKeysBelongToNoGroup)
{
    const auto& g = keyGroups();
    const auto all = unite ({ &g.leftHandKeySet, &g.rightHandKeySet, &g.globalOctaveKeys,
                              &g.tempOctaveUpKeys, &g.tempOctaveDownKeys });

    for (const char* name : { "q", "0", "5", "6", "7", "8", "9", "/", "'", "-", "=", "\\", "`" })
        EXPECT_EQ (all.count (name), 0u) << name;
}

} // namespace quill
