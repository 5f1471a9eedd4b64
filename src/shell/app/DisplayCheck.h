#pragma once

#include <string>

/** Whether the window system can be reached, asked before the application starts.

    Without an X display (a console, an SSH session without forwarding) JUCE would bring the
    whole program up, MIDI devices included, and then crash on the first window call. Checking
    first lets the program say why it cannot start and exit before it touches anything. */
namespace DisplayCheck
{
    /** Empty when the display opens; otherwise one line saying that it cannot be opened and
        which display was asked for. Always empty where there is no X display to check. */
    std::string problemOpeningDisplay();

    /** The exit status for a display that cannot be opened. */
    inline constexpr int noDisplayStatus = 1;
}
