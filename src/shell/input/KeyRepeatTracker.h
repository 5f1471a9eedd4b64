#pragma once

#include <array>

/** Follows the key events in the order the window system delivers them and tells whether every
    key event since the last key-state poll was an auto-repeat of a key already down. The keys
    that are down cannot have changed then, and the poll's last reading still holds: a held key
    repeats some 25 times a second, and each real poll costs round trips to the server.

    An auto-repeat arrives either as a press of a key that is already down (detectable
    auto-repeat) or as a release and a press of the same key with the same time stamp. Any other
    key event, a focus change or a keyboard-map change means the next poll must ask again. */
class KeyRepeatTracker
{
public:
    enum class Event { press, release, other };

    void note (Event event, unsigned int keycode, unsigned long time)
    {
        fed = true;

        switch (event)
        {
            case Event::press:
            {
                const bool pairedRelease = releasePending && releaseKey == keycode && releaseTime == time;

                if (! pairedRelease)
                    endPendingRelease();

                const bool repeat = pairedRelease || (keycode < down.size() && down[keycode]);

                if (! repeat)
                    unchanged = false;

                releasePending = false;
                setDown (keycode, true);
                break;
            }

            case Event::release:
                endPendingRelease();
                releasePending = true;
                releaseKey = keycode;
                releaseTime = time;
                setDown (keycode, false);
                break;

            case Event::other:
                endPendingRelease();
                unchanged = false;
                break;
        }
    }

    /** Call just before a poll asks the window system: its reading covers every event so far. */
    void pollStarted()
    {
        unchanged = true;
        haveReading = true;
    }

    /** True when the last poll's reading still holds. Never before events have been fed: without
        them nothing could tell a change. */
    bool lastReadingStillHolds() const { return fed && haveReading && unchanged && ! releasePending; }

private:
    /** A release not followed by the press of its repeat was real. */
    void endPendingRelease()
    {
        if (releasePending)
            unchanged = false;

        releasePending = false;
    }

    void setDown (unsigned int keycode, bool isDown)
    {
        if (keycode < down.size())
            down[keycode] = isDown;
    }

    std::array<bool, 256> down {};
    bool releasePending = false;
    unsigned int releaseKey = 0;
    unsigned long releaseTime = 0;
    bool unchanged = false;
    bool haveReading = false;
    bool fed = false;
};
