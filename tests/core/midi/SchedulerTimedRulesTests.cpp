// The timed rules' planning on its own: owners set up by hand, then when a scheduler with no key
// held must tick next. The cases sit near the wrap of the millisecond counter, where the earliest
// due time is not the smallest number and an idle time is a difference across the wrap.

#include "TestSupport.h"
#include "core/midi/TimedRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quill::test
{
namespace
{

struct TimedOwners
{
    CapturedLog log;
    MidiDevices noOutput;
    SoundingNotes sounding { log, noOutput };
    NoteScheduler scheduler;
    BreathState breath;
    ResolverState resolver;
    Settings settings;

    std::optional<std::uint32_t> nextDue (std::uint32_t now, std::optional<std::uint32_t> displayChange = std::nullopt) const
    {
        return timed::nextDueWithoutKeys (scheduler, sounding, breath, resolver, settings, now, displayChange);
    }

    /** A note struck at time and left sounding as the current note. */
    void sounds (int note, std::uint32_t time)
    {
        ASSERT_TRUE (sounding.strike (note, 70, time, 0));
        sounding.makeCurrent (note, "note");
        sounding.noteStruck (time);
    }
};

constexpr std::uint32_t nearWrap = 0xffff'ff00u;

TEST (SchedulerTimedRules, NextDueWithoutKeysIsTheEarliestRuleAcrossTheCounterWrap)
{
    struct Case
    {
        const char* name;
        std::function<void (TimedOwners&)> setUp;
        std::uint32_t now;
        std::optional<std::uint32_t> displayChange;
        std::optional<std::uint32_t> expected;
    };

    const Case cases[] = {
        { "nothing due: the scheduler sleeps", [] (TimedOwners&) {}, nearWrap, std::nullopt, std::nullopt },
        { "a queued note-on after the wrap",
          [] (TimedOwners& o) { o.scheduler.queueNoteOn (60, 0x10u, 30); }, nearWrap, std::nullopt, 0x10u },
        { "before the wrap beats after it, though a larger number",
          [] (TimedOwners& o) { o.scheduler.queueNoteOn (60, 0x10u, 30); }, nearWrap, nearWrap + 0x80u, nearWrap + 0x80u },
        { "a planned release before the wrap beats the pending one after it",
          [] (TimedOwners& o)
          {
              o.sounding.replacePendingRelease (61, 0x20u);
              o.sounding.planRelease ({ 62, nearWrap + 0x40u, false, noStrikeTicket });
          },
          nearWrap, std::nullopt, nearWrap + 0x40u },
        { "the stuck watch's timeout runs on across the wrap: 2 latencies, 500 ms and one",
          [] (TimedOwners& o) { o.scheduler.startStuckCheck (nearWrap); }, nearWrap, std::nullopt, nearWrap + 561u },
        { "the release buffer ends one latency on",
          [] (TimedOwners& o) { o.scheduler.startReleaseBuffer (0xffff'fff0u); }, 0xffff'fff0u, std::nullopt, 0x0eu },
        { "the high-latency release watches 8 latencies after the strike",
          [] (TimedOwners& o)
          {
              o.settings.latencyMs = 40;
              o.sounds (60, nearWrap);
              o.scheduler.recordActivity (nearWrap);
          },
          nearWrap, std::nullopt, nearWrap + 321u },
        { "a tracked note gets the panic two seconds after the last activity, before the wrap",
          [] (TimedOwners& o)
          {
              o.sounds (60, 0xffff'f000u);
              o.sounding.setNoteSounding (false);
              o.sounding.clearCurrentNote();
              o.scheduler.recordActivity (0xffff'f000u);
          },
          0x100u, std::nullopt, 0xffff'f000u + 2000u },
        { "after a minute's gap across the wrap the panic stays quiet",
          [] (TimedOwners& o)
          {
              o.sounds (60, 0xffff'f000u);
              o.sounding.setNoteSounding (false);
              o.sounding.clearCurrentNote();
              o.scheduler.recordActivity (0xffff'f000u);
          },
          0xffff'f000u + 60'000u, std::nullopt, std::nullopt },
        { "a hold keeping the one tracked note keeps the panic away",
          [] (TimedOwners& o)
          {
              o.sounds (60, nearWrap);
              o.sounding.setNoteSounding (false);
              o.sounding.noteHold.switchTo (true);
              o.sounding.noteHold.hold (60, "note");
              o.scheduler.recordActivity (nearWrap);
          },
          nearWrap, std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimedOwners owners;
        c.setUp (owners);
        EXPECT_EQ (owners.nextDue (c.now, c.displayChange), c.expected);
    }
}

} // namespace
} // namespace quill::test
