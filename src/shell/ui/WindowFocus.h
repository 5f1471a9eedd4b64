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
}
