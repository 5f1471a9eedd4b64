#pragma once

/** The application's message loop: JUCE's, with one poll of the watched descriptors per
    wake-up.

    JUCE's own loop polls three times for every wake-up: it sleeps in one poll, polls again to
    find which descriptor woke it, and once more to see that nothing else is waiting. A held key's
    auto-repeat wakes the program some 25 times a second. This loop sleeps in one poll and then
    calls the callback of every descriptor that poll found ready, through JUCE's own event loop,
    so each callback runs as JUCE would run it. Where JUCE's loop is not built on poll (outside
    Linux and BSD), this is JUCE's loop. */
namespace MessageLoop
{
    /** Runs the loop on the message thread until the application has been asked to quit; JUCE's
        own loop then delivers the quit message and whatever was posted before it. */
    void runUntilQuit();
}
