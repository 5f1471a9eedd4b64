#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tells the window manager that a top-level window keeps its current size.

    JUCE 7 on X11 writes the fixed-size hints of a non-resizable window and then, in the same
    setBounds call, replaces them with hints that carry only the position and size, so a window
    manager would let the user resize it. It sets the bounds once more when it first paints a new
    window. So this paints the window now and then writes the hints: call it once the window is
    visible. Does nothing on other platforms, where JUCE's own hints stand. */
namespace FixedSizeWindow
{
    void pinSizeHints (juce::Component& topLevelWindow);
}
