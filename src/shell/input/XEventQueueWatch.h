#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace quill { class LogSink; }

/** Hands the window every X event as soon as the message loop is free, including events that
    would otherwise wait unseen in Xlib's queue.

    JUCE reads X events only when the X connection's socket becomes readable. A request that
    waits for a reply outside that handler (JUCE's own focus check on a timer, a repaint waiting
    for its shared-memory completion) reads every event that arrived before the reply into
    Xlib's queue. The socket is then empty again, and those events wait there until the server
    sends something else: a key press caught that way reaches the instrument only with its
    release, and its note never sounds.

    While a watch exists, Xlib tells it of every core event it queues; once the current message
    loop callback has returned, the watch gives whatever is still queued to JUCE's X handler.

    The watch's hooks also show the key-repeat shortcut (KeyRepeatShortcut) every event JUCE's
    handler takes. Message thread only; one watch at a time. Without an X display it does
    nothing. */
class XEventQueueWatch final
{
public:
    XEventQueueWatch();
    ~XEventQueueWatch();

    /** False where there is no X display to watch. */
    bool isWatching() const noexcept;

    /** How many times an event read outside JUCE's X handler has made a watch wake the message
        loop, over the program's life. */
    static int wakeUps() noexcept;

    /** From the first event a pass of JUCE's X handler hands over to the end of the pass, the
        sink's lines are held in one batch: a key's state change, its press and the ticks they
        run are written at once. A pass whose every event was a held key's repeat, delivered the
        short way (KeyRepeatShortcut), ends its batch as one that may wait when
        repeatLinesMayWait says so at the pass's end. Message thread only; nullptr stops it,
        ending a batch still open. Works while the watch's hooks are in place (from the first
        watch on). */
    static void batchLogLinesPerPass (quill::LogSink* sink, std::function<bool()> repeatLinesMayWait = {});

private:
    struct Watch;
    std::unique_ptr<Watch> watch;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueWatch)
};
