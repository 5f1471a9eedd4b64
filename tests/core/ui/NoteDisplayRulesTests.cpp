// The note display's rules on their own: the scheduler sleeps until nextChange says, so the time
// it names must be the first at which a repaint falls due, never later (a name that stays after
// its afterglow, a hint that never comes) and never earlier (a wake for nothing).

#include "TestSupport.h"
#include "core/ui/NoteDisplay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quill::test
{
namespace
{

TEST (NoteDisplayRules, TheNextChangeIsTheFirstTimeARepaintFallsDue)
{
    struct Case
    {
        const char* what;
        std::string shownText;
        std::uint32_t shownAt;
        bool afterglowRepainted;
        bool idleHintRepaintedForKey;
        bool sounding;
        std::uint32_t keyAt;
        std::optional<std::uint32_t> next;
        bool afterglowDue, idleHintDue; ///< at next
    };

    const Case cases[] = {
        { "a name stops sounding: its afterglow ends first", "c3", 10'000, false, false, false, 10'000, 10'501, true, false },
        { "the afterglow has ended: the idle hint is next",  "c3", 10'000, true,  false, false, 10'000, 15'001, false, true },
        { "a key pressed after the name moves the hint on",  "c3", 10'000, true,  false, false, 12'000, 17'001, false, true },
        { "a sounding note's afterglow ends, no hint",       "c3", 10'000, false, false, true,  10'000, 10'501, true, false },
        { "the hint was painted for the last key: nothing",  "c3", 10'000, true,  true,  false, 10'000, std::nullopt, false, false },
        { "nothing shown yet: only the hint",                "",   0,      false, false, false, 10'000, 15'001, false, true },
        { "across the counter's wrap",                       "c3", 0xffff'ff00u, false, false, false, 0xffff'ff00u, 0xffff'ff00u + 501, true, false },
        { "the hint before the afterglow, across the wrap",  "c3", 0xffff'ffa0u, false, false, false, 0xffff'ffa0u - 4800, 0xffff'ffa0u - 4800 + 5001, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CapturedLog log;
        const MidiDevices noOutput;
        SoundingNotes sounding { log, noOutput };
        HeldKeys keys;
        DisplayState shown;

        if (! c.shownText.empty())
            shown.nameShown (c.shownText, c.shownAt);
        if (c.afterglowRepainted)
            shown.afterglowEndRepainted();
        if (c.idleHintRepaintedForKey)
            shown.idleHintRepainted (c.keyAt);
        if (c.sounding)
            sounding.makeCurrent (60, "c3");
        keys.recordKeyActivity (c.keyAt);

        const ui::NoteDisplayRules rules { shown, sounding, keys, true };
        ASSERT_EQ (rules.nextChange(), c.next);

        if (! c.next)
            continue;

        const auto before = rules.repaintsDue (*c.next - 1);
        EXPECT_FALSE (before.afterglowEnd || before.idleHint) << "nothing is due a millisecond before";

        const auto at = rules.repaintsDue (*c.next);
        EXPECT_EQ (at.afterglowEnd, c.afterglowDue);
        EXPECT_EQ (at.idleHint, c.idleHintDue);
    }
}

} // namespace
} // namespace quill::test
