// Brings in JUCE's X11 window system, whose constructor installs JUCE's own handler.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "shell/app/EndOnDisplayLoss.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
// The session's end heard by a hidden window (app/SessionEndWatchWindows.cpp).
namespace SessionEndWatch
{
    void start();
    void stop();
}
#endif

namespace
{
    enum State : int { idle, running, done };

    std::atomic<int> state { idle };
    thread_local bool insideCleanup = false;

    std::function<void()>& registeredCleanup()
    {
        static std::function<void()> cleanup;
        return cleanup;
    }

   #if JUCE_LINUX || JUCE_BSD
    XIOErrorHandler previousHandler = nullptr;
    bool installed = false;

    // A second thread waits this long for the first one's cleanup (JACK's drain is bounded
    // by half a second per output).
    constexpr auto otherThreadWait = std::chrono::seconds (3);

    [[noreturn]] void exitNow()
    {
        // No static destructors: JUCE's would talk to the X server, and threads (JACK's process
        // thread among them) still run.
        _exit (EndOnDisplayLoss::exitStatus);
    }

    extern "C" int handleBrokenConnection (Display*)
    {
        if (insideCleanup)
            exitNow(); // the cleanup made an X call after all

        quill::StdoutLogSink log;

        if (! EndOnDisplayLoss::releaseEverything (log))
        {
            const auto deadline = std::chrono::steady_clock::now() + otherThreadWait;

            while (state.load() != done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        exitNow();
    }
   #endif
}

EndOnDisplayLoss::EndOnDisplayLoss()
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE installs its handler when its window system is made; this one goes over it.
    juce::XWindowSystem::getInstance();
    previousHandler = XSetIOErrorHandler (handleBrokenConnection);
    installed = true;
   #elif JUCE_WINDOWS
    SessionEndWatch::start();
   #endif
}

EndOnDisplayLoss::~EndOnDisplayLoss()
{
   #if JUCE_LINUX || JUCE_BSD
    if (installed)
    {
        XSetIOErrorHandler (previousHandler);
        previousHandler = nullptr;
        installed = false;
    }
   #elif JUCE_WINDOWS
    SessionEndWatch::stop();
   #endif
}

void EndOnDisplayLoss::setCleanup (std::function<void()> cleanup)
{
    registeredCleanup() = std::move (cleanup);
}

bool EndOnDisplayLoss::releaseEverything (quill::LogSink& log)
{
    int expected = idle;

    if (! state.compare_exchange_strong (expected, running))
        return false;

    log.writeLine (logLine);

    if (auto& cleanup = registeredCleanup())
    {
        insideCleanup = true;

        try
        {
            cleanup();
        }
        catch (...)
        {
        }

        insideCleanup = false;
    }

    state.store (done);
    return true;
}

void EndOnDisplayLoss::resetForTests()
{
    state.store (idle);
}
