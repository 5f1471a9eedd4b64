#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowFocus
{
    /** Gives the keyboard focus back to the component's window, also when another window of this
        program took it a moment ago, and with it to the component (the one that had the keys
        when the window lost them). On X11 JUCE asks for the focus with the window's last user
        time, which the server ignores when a later click moved the focus elsewhere; this asks
        with the current time. */
    void takeBack (juce::Component& component);

    /** Tells the window manager that the component's window (on the desktop, not yet shown)
        takes no keyboard input, so that showing it or clicking into it leaves the focus where
        it is. JUCE marks every window as one that takes input. */
    void neverTakeFocus (juce::Component& window);
}
