#pragma once

#include "core/platform/LogSink.h"

#include <functional>

/** Ends every sounding note when the connection to the X server breaks (the session ends, the
    server crashes or is killed).

    Xlib reports a broken connection to one process-wide handler and exits the process as soon
    as that handler returns; JUCE's own handler only stops the message loop, so the main
    component's cleanup never ran and a note went on sounding in the synthesizer. This handler,
    installed over JUCE's, writes one line, runs the cleanup the main component registered (the
    instrument's full MIDI cleanup through the open output, the outputs closed, JACK's queue
    drained) and ends the process with exitStatus. It makes no X call: the connection is gone.

    Every X connection of this program is used on the message thread, so the handler runs there,
    between two of the instrument's operations. Should the cleanup itself end up in the handler
    again, the process exits at once; a second thread arriving meanwhile waits (bounded) for the
    first to finish. */
class EndOnDisplayLoss final
{
public:
    /** Installs the handler; JUCE's window system must exist already (its constructor installs
        JUCE's handler, which this one replaces). One object at a time. */
    EndOnDisplayLoss();
    /** Puts the previous handler back. */
    ~EndOnDisplayLoss();

    /** What runs before the process exits; set by the main component while it lives, cleared
        (an empty function) before it goes. Message thread only. */
    static void setCleanup (std::function<void()> cleanup);

    static constexpr int exitStatus = 1;
   #if defined (_WIN32)
    // Windows has no display connection to lose; there the session's end (log off, shut down)
    // runs the cleanup, and Windows ends the process itself afterwards.
    static constexpr const char* logLine = "Session ending: releasing every note";
   #else
    static constexpr const char* logLine = "Display connection lost: releasing every note and exiting";
   #endif

    /** The handler's work without the exit: writes logLine and runs the registered cleanup, the
        first time only (a cleanup that throws is caught). Returns false when the work was
        already done or under way. */
    static bool releaseEverything (quill::LogSink& log);

    /** Forgets that the work was done (tests only). */
    static void resetForTests();

    EndOnDisplayLoss (const EndOnDisplayLoss&) = delete;
    EndOnDisplayLoss& operator= (const EndOnDisplayLoss&) = delete;
};
