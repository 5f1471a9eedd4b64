#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns SIGINT, SIGTERM and SIGHUP (Ctrl-C, kill, a closed terminal or session) into a quit
    request on the message thread, so that the application shuts down through its normal path:
    the main component's destructor ends every sounding note before the MIDI output closes.

    The signal handler only records the signal and writes one byte to a pipe (both
    async-signal-safe); the message loop watches the pipe's other end, so the message thread
    wakes for a signal and for nothing else, and calls the quit action once. Where the loop cannot
    watch a descriptor, a timer looks for the recorded signal instead. Should the quit not get
    through, the same signal arriving again after a few seconds ends the process the default way. */
class QuitOnSignal final : private juce::Timer
{
public:
    /** Installs the handlers; onQuitRequest runs on the message thread, at most once, and is
        given the signal's name ("SIGTERM"). One object at a time. */
    explicit QuitOnSignal (std::function<void (const char* signalName)> onQuitRequest);
    /** Puts the previous handlers back. */
    ~QuitOnSignal() override;

    /** How often the stand-in timer looks for a recorded signal. */
    static constexpr int pollIntervalMs = 20;

private:
    void timerCallback() override;
    void handleRecordedSignal();

    std::function<void (const char*)> quitAction;
    bool requestHandled = false;

    JUCE_DECLARE_NON_COPYABLE (QuitOnSignal)
};
