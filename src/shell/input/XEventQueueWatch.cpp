#include "shell/input/XEventQueueWatch.h"
#include "shell/input/KeyStatePoll.h"

#include "core/platform/LogSink.h"

// Brings in JUCE's X11 window system (its display and lock); only used on Linux and BSD.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "shell/input/KeyRepeatShortcut.h"

#if JUCE_LINUX || JUCE_BSD

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

// Last: Xlib's internal header (for XESetWireToEvent and the wire event) defines macros freely.
#include <X11/Xlibint.h>

namespace
{
    using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

    // Xlib turns each event it reads from the wire into an XEvent through a per-type converter
    // and then queues it. The watch puts its own converter in front of the core event types
    // (KeyPress to MappingNotify): it converts through the one it replaced and then wakes the
    // watch. Installed once per display and left in place; with no watch alive it only converts.
    std::array<WireToEvent, LASTEvent> replacedConverters {};
    Display* convertersInstalledOn = nullptr;

    std::atomic<int> wakeDescriptor { -1 };
    std::atomic<bool> wakePending { false };
    std::atomic<int> wakeCount { 0 };

    // JUCE's X handler reads events through XPending, and goes on taking them until XPending
    // finds none: whatever Xlib queues while it reads that way, the handler hands over itself.
    // Only events read by some other request need the watch, so the watch wraps JUCE's XPending
    // to tell the two apart, and a held key's repeats (each read by the handler) cost no wake-up.
    using PendingFunction = int (*) (Display*);
    PendingFunction juceXPending = nullptr;
    thread_local bool handlerReading = false;

    // The log sink whose lines each pass of the handler writes together, whether a pass holds
    // its batch open now, and whether every event of that pass was a repeat the shortcut
    // delivered. Message thread only.
    quill::LogSink* passSink = nullptr;
    std::function<bool()> repeatLinesMayWait;
    bool passBatchOpen = false;
    bool passOnlyRepeats = false;

    void endPassBatch()
    {
        if (! passBatchOpen)
            return;

        passBatchOpen = false;

        if (passOnlyRepeats && repeatLinesMayWait && repeatLinesMayWait())
            passSink->endBatchThatMayWait();
        else
            passSink->endBatch();
    }

    // Whether the current pass of the handler has read the socket.
    bool passHasRead = false;

    int pendingForHandler (Display* display)
    {
        KeyRepeatShortcut::handlerLooksAhead();

        int pending = 0;

        if (passHasRead)
        {
            // The pass read the socket when it began; it hands over what Xlib has queued since and
            // then ends without reading again (XPending's reads that find nothing cost three
            // system calls). Anything the server sent meanwhile keeps the socket readable, and the
            // message loop comes straight back for it. Requests made during the pass go out now,
            // as XPending would send them.
            pending = XEventsQueued (display, QueuedAlready);

            if (pending == 0)
                _XSend (display, nullptr, 0);
        }
        else
        {
            handlerReading = true;
            pending = juceXPending (display);
            handlerReading = false;
        }

        passHasRead = pending > 0;

        // The pass hands over an event: its lines wait for the pass to end, which is when
        // XPending finds nothing more (a nested look-ahead that finds nothing ends it early,
        // which only writes sooner).
        if (passSink != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        {
            if (pending > 0 && ! passBatchOpen)
            {
                passBatchOpen = true;
                passOnlyRepeats = true;
                passSink->beginBatch();
            }
            else if (pending == 0)
            {
                endPassBatch();
            }
        }

        return pending;
    }

    // JUCE's handler takes each event through XNextEvent (and nothing else does but its own
    // coalescing of exposures): the wrapper lets the key-repeat shortcut see every event in order
    // and take a held key's repeats itself.
    using NextEventFunction = int (*) (Display*, XEvent*);
    NextEventFunction juceXNextEvent = nullptr;

    KeyRepeatShortcut::EventKind kindOf (const XEvent& event)
    {
        // X's KeyPress (2) is hidden behind juce::KeyPress here.
        constexpr int keyPressType = 2;

        if (event.type == keyPressType) return KeyRepeatShortcut::EventKind::keyPress;
        if (event.type == KeyRelease)   return KeyRepeatShortcut::EventKind::keyRelease;
        return KeyRepeatShortcut::EventKind::other;
    }

    int nextEventForHandler (Display* display, XEvent* event)
    {
        for (;;)
        {
            const int result = juceXNextEvent (display, event);
            const auto kind = kindOf (*event);
            const bool isKey = kind != KeyRepeatShortcut::EventKind::other;

            if (! KeyRepeatShortcut::handlerTakes (kind, isKey ? event->xkey.keycode : 0u,
                                                   isKey ? event->xkey.state : 0u, event->xany.window))
            {
                passOnlyRepeats = false;
                return result;
            }

            // The repeat has been delivered. The handler gets the next queued event instead, or,
            // with none queued (XNextEvent would wait for the server), one it passes by: no type,
            // no window.
            if (XEventsQueued (display, QueuedAlready) == 0)
            {
                *event = {};
                return 0;
            }
        }
    }

    Bool convertAndWake (Display* display, XEvent* event, xEvent* wire)
    {
        // Xlib's own index: the top bit only marks an event sent by a client.
        const auto converter = replacedConverters[(size_t) (wire->u.u.type & 0x7f)];
        const Bool keep = converter != nullptr ? converter (display, event, wire) : False;

        // The key-state poll tells auto-repeats by the events' order (no Xlib call there either).
        if (keep)
            KeyStatePoll::noteKeyEvent (event->type, event->xkey.keycode, event->xkey.time, event->xkey.state);

        // Called with the display locked, from inside Xlib: no Xlib calls here.
        const int descriptor = wakeDescriptor.load (std::memory_order_acquire);

        if (descriptor >= 0 && ! handlerReading && ! wakePending.exchange (true, std::memory_order_acq_rel))
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write (descriptor, &one, sizeof one);
            wakeCount.fetch_add (1, std::memory_order_relaxed);
        }

        return keep;
    }

    void installConverters (Display* display)
    {
        if (convertersInstalledOn == display)
            return;

        juce::XWindowSystemUtilities::ScopedXLock xLock;

        // X's KeyPress (2) is hidden behind juce::KeyPress here; MappingNotify (34) is the last
        // core event type.
        constexpr int firstCoreEventType = 2;

        for (int type = firstCoreEventType; type <= MappingNotify; ++type)
            replacedConverters[(size_t) type] = XESetWireToEvent (display, type, convertAndWake);

        if (auto* symbols = juce::X11Symbols::getInstance(); symbols->xPending != pendingForHandler)
        {
            juceXPending = symbols->xPending;
            symbols->xPending = pendingForHandler;
        }

        if (auto* symbols = juce::X11Symbols::getInstance(); symbols->xNextEvent != nextEventForHandler)
        {
            juceXNextEvent = symbols->xNextEvent;
            symbols->xNextEvent = nextEventForHandler;
        }

        // A held key's repeats come as presses alone (XKB's detectable auto-repeat, for this
        // connection only): one event per repeat where the server would send a release and a
        // press, which JUCE and the key-state poll both tell from real ones anyway.
        XkbSetDetectableAutoRepeat (display, True, nullptr);

        convertersInstalledOn = display;
    }
}

struct XEventQueueWatch::Watch
{
    explicit Watch (Display* d) : display (d)
    {
        if (descriptor < 0)
            return;

        installConverters (display);
        wakePending.store (false);
        wakeDescriptor.store (descriptor, std::memory_order_release);
        juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int) { handOverQueuedEvents(); });
    }

    ~Watch()
    {
        if (descriptor < 0)
            return;

        wakeDescriptor.store (-1, std::memory_order_release);
        juce::LinuxEventLoop::unregisterFdCallback (descriptor);
        ::close (descriptor);
    }

    bool isValid() const noexcept { return descriptor >= 0; }

    /** Runs from the message loop, never inside JUCE's X handler: anything still queued now
        was read by a request outside it, and nothing else would hand it over. */
    void handOverQueuedEvents()
    {
        std::uint64_t count = 0;
        while (::read (descriptor, &count, sizeof count) > 0) {}

        // Cleared before the queue is looked at: an event queued from here on wakes the watch again.
        wakePending.store (false, std::memory_order_release);

        bool queued = false;

        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            queued = XEventsQueued (display, QueuedAlready) > 0;
        }

        if (queued)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
    }

    Display* const display;
    const int descriptor = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
};

XEventQueueWatch::XEventQueueWatch()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstance())
        if (auto* display = windowSystem->getDisplay())
            if (auto made = std::make_unique<Watch> (display); made->isValid())
                watch = std::move (made);
}

#else

struct XEventQueueWatch::Watch {};

XEventQueueWatch::XEventQueueWatch() = default;

#endif

XEventQueueWatch::~XEventQueueWatch() = default;

bool XEventQueueWatch::isWatching() const noexcept
{
    return watch != nullptr;
}

int XEventQueueWatch::wakeUps() noexcept
{
   #if JUCE_LINUX || JUCE_BSD
    return wakeCount.load (std::memory_order_relaxed);
   #else
    return 0;
   #endif
}

void XEventQueueWatch::batchLogLinesPerPass (quill::LogSink* sink, std::function<bool()> repeatLinesMayWaitNow)
{
   #if JUCE_LINUX || JUCE_BSD
    endPassBatch();
    passSink = sink;
    repeatLinesMayWait = sink != nullptr ? std::move (repeatLinesMayWaitNow) : nullptr;
   #else
    juce::ignoreUnused (sink, repeatLinesMayWaitNow);
   #endif
}
