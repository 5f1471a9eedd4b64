#include "shell/input/KeyRepeatTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Event = KeyRepeatTracker::Event;

    struct Step
    {
        Event event;
        unsigned int keycode;
        unsigned long time;
    };

    struct Case
    {
        std::string name;
        std::vector<Step> heldBeforePoll; ///< events before the poll that reads the held keys
        std::vector<Step> afterPoll;      ///< events between that poll and the next
        bool readingHolds;                ///< whether the next poll may give the last reading again
    };
}

TEST (KeyRepeatTracker, OnlyAutoRepeatsOfKeysAlreadyDownKeepTheLastReading)
{
    const Step pressA { Event::press, 38, 100 };
    const Step pressS { Event::press, 39, 105 };

    const std::vector<Case> cases {
        { "nothing happened", { pressA }, {}, true },
        { "detectable auto-repeat", { pressA }, { { Event::press, 38, 700 }, { Event::press, 38, 740 } }, true },
        { "release and press with one time stamp", { pressA }, { { Event::release, 38, 700 }, { Event::press, 38, 700 } }, true },
        { "auto-repeat of each of two held keys", { pressA, pressS }, { { Event::press, 39, 700 }, { Event::release, 38, 740 }, { Event::press, 38, 740 } }, true },
        { "a new key", { pressA }, { pressS }, false },
        { "a real release", { pressA }, { { Event::release, 38, 700 } }, false },
        { "a release, then a press later", { pressA }, { { Event::release, 38, 700 }, { Event::press, 38, 760 } }, false },
        { "a release, then another key's press", { pressA, pressS }, { { Event::release, 38, 700 }, { Event::press, 39, 700 } }, false },
        { "a repeat, then a new key", { pressA }, { { Event::press, 38, 700 }, pressS }, false },
        { "a focus change", { pressA }, { { Event::other, 0, 0 } }, false },
        { "a press of a key that went down before the first event", {}, { { Event::press, 38, 700 } }, false },
    };

    for (const auto& c : cases)
    {
        KeyRepeatTracker tracker;

        for (const auto& s : c.heldBeforePoll)
            tracker.note (s.event, s.keycode, s.time);

        tracker.pollStarted();

        for (const auto& s : c.afterPoll)
            tracker.note (s.event, s.keycode, s.time);

        EXPECT_EQ (tracker.lastReadingStillHolds(), c.readingHolds) << c.name;
    }
}

TEST (KeyRepeatTracker, NeverTrustsAReadingWithoutEventsOrBeforeTheFirstPoll)
{
    KeyRepeatTracker unfed;
    unfed.pollStarted();
    EXPECT_FALSE (unfed.lastReadingStillHolds()) << "no events: a change could not be told";

    KeyRepeatTracker unpolled;
    unpolled.note (Event::press, 38, 100);
    EXPECT_FALSE (unpolled.lastReadingStillHolds());
}

TEST (KeyRepeatTracker, AReleaseStillWaitingForItsPressIsNotTrusted)
{
    // JUCE handles a release once it has seen what follows it; a poll in between must ask.
    KeyRepeatTracker tracker;
    tracker.note (Event::press, 38, 100);
    tracker.pollStarted();
    tracker.note (Event::release, 38, 700);
    EXPECT_FALSE (tracker.lastReadingStillHolds());
    tracker.note (Event::press, 38, 700);
    EXPECT_TRUE (tracker.lastReadingStillHolds());
}
