#include "shell/app/QuitOnSignal.h"

#include <csignal>
#include <ctime>
#include <iterator>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
    constexpr int handledSignals[] = { SIGINT, SIGTERM, SIGHUP };

    // Written by the signal handler, read by the message thread.
    volatile std::sig_atomic_t receivedSignal = 0;
    volatile std::sig_atomic_t firstSignalSecond = 0;

    // A repeat of a signal this long after the first one means the quit is stuck.
    constexpr long forceAfterSeconds = 3;

    struct sigaction previousActions[std::size (handledSignals)];

    // The pipe that wakes the message thread: the handler writes to [1], the loop watches [0].
    int wakePipe[2] = { -1, -1 };

    long monotonicSeconds() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now); // async-signal-safe
        return (long) now.tv_sec;
    }

    extern "C" void recordSignal (int signalNumber)
    {
        if (receivedSignal == 0)
        {
            firstSignalSecond = (std::sig_atomic_t) monotonicSeconds();
            receivedSignal = signalNumber;

           #if JUCE_LINUX || JUCE_BSD
            if (wakePipe[1] >= 0)
            {
                const char byte = 1;
                [[maybe_unused]] const auto written = write (wakePipe[1], &byte, 1); // async-signal-safe
            }
           #endif
            return;
        }

        // A second signal soon after the first waits for the clean quit under way; a late one
        // (the message thread is stuck) ends the process as if there were no handler.
        if (monotonicSeconds() - (long) firstSignalSecond >= forceAfterSeconds)
        {
            signal (signalNumber, SIG_DFL);
            raise (signalNumber);
        }
    }

    const char* nameOf (int signalNumber) noexcept
    {
        switch (signalNumber)
        {
            case SIGINT:  return "SIGINT";
            case SIGTERM: return "SIGTERM";
            case SIGHUP:  return "SIGHUP";
            default:      return "signal";
        }
    }
}

QuitOnSignal::QuitOnSignal (std::function<void (const char*)> onQuitRequest)
    : quitAction (std::move (onQuitRequest))
{
    receivedSignal = 0;

    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    bool watched = false;

   #if JUCE_LINUX || JUCE_BSD
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && pipe2 (wakePipe, O_NONBLOCK | O_CLOEXEC) == 0)
    {
        juce::LinuxEventLoop::registerFdCallback (wakePipe[0], [this] (int fd)
        {
            char bytes[16];
            while (read (fd, bytes, sizeof (bytes)) > 0) {}
            handleRecordedSignal();
        });
        watched = true;
    }
   #endif

    for (size_t i = 0; i < std::size (handledSignals); ++i)
        sigaction (handledSignals[i], &action, &previousActions[i]);

    if (! watched)
        startTimer (pollIntervalMs);
}

QuitOnSignal::~QuitOnSignal()
{
    stopTimer();

    for (size_t i = 0; i < std::size (handledSignals); ++i)
        sigaction (handledSignals[i], &previousActions[i], nullptr);

   #if JUCE_LINUX || JUCE_BSD
    if (wakePipe[0] >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (wakePipe[0]);

        for (auto& end : wakePipe)
        {
            close (end);
            end = -1;
        }
    }
   #endif
}

void QuitOnSignal::timerCallback()
{
    handleRecordedSignal();
}

void QuitOnSignal::handleRecordedSignal()
{
    const int signalNumber = receivedSignal;

    if (signalNumber == 0 || requestHandled)
        return;

    requestHandled = true;

    if (quitAction)
        quitAction (nameOf (signalNumber));
}
