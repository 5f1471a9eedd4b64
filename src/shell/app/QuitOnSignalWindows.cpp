// Windows has no SIGHUP and no sigaction: there a quit comes from the console (Ctrl-C, Ctrl-Break,
// the console window closed) or from the session ending (log-off, shut-down). The console's
// events arrive on a thread of their own, which records the event; the message thread finds it
// on the same stand-in timer as elsewhere and asks for the quit once. A session that ends through
// the window itself (WM_QUERYENDSESSION) reaches the application's systemRequestedQuit through
// JUCE, like the close button.

#include "shell/app/QuitOnSignal.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    // The console event recorded (its number plus one; 0 for none). Written by the console's
    // handler thread, read by the message thread.
    std::atomic<int> receivedEvent { 0 };
    // Set when the quit action has run and the object is going away: the handler of an event that
    // ends the process once it returns waits for this.
    std::atomic<bool> quitDone { false };

    // A console closed or a session ended ends the process once the handler returns; the handler
    // gives the clean quit this long (Windows itself allows about 5 s).
    constexpr auto closeGrace = std::chrono::milliseconds (4500);

    const char* nameOf (int event) noexcept
    {
        switch (event)
        {
            case CTRL_C_EVENT:        return "Ctrl-C";
            case CTRL_BREAK_EVENT:    return "Ctrl-Break";
            case CTRL_CLOSE_EVENT:    return "the console closing";
            case CTRL_LOGOFF_EVENT:   return "the session ending";
            case CTRL_SHUTDOWN_EVENT: return "the system shutting down";
            default:                  return "a console event";
        }
    }

    BOOL WINAPI recordEvent (DWORD event)
    {
        int expected = 0;
        receivedEvent.compare_exchange_strong (expected, (int) event + 1);

        if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        {
            const auto deadline = std::chrono::steady_clock::now() + closeGrace;

            while (! quitDone.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return TRUE; // handled: no default handler ends the process at once
    }
}

QuitOnSignal::QuitOnSignal (std::function<void (const char*)> onQuitRequest)
    : quitAction (std::move (onQuitRequest))
{
    receivedEvent = 0;
    quitDone = false;
    SetConsoleCtrlHandler (recordEvent, TRUE);
    startTimer (pollIntervalMs);
}

QuitOnSignal::~QuitOnSignal()
{
    stopTimer();
    SetConsoleCtrlHandler (recordEvent, FALSE);
    quitDone = true;
}

void QuitOnSignal::timerCallback()
{
    handleRecordedSignal();
}

void QuitOnSignal::handleRecordedSignal()
{
    const int recorded = receivedEvent.load();

    if (recorded == 0 || requestHandled)
        return;

    requestHandled = true;

    if (quitAction)
        quitAction (nameOf (recorded - 1));
}
