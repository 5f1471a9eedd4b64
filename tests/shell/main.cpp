// The shell tests' entry: JUCE's GUI machinery and the Orbitron name resolution are up for the
// whole run, as they are in the application.

#include "shell/ui/OrbitronTypefaces.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
#endif

namespace
{
    /** JUCE 7 only looks up the window-manager atoms and never creates them. On a bare X server
        (no window manager) they do not exist, JUCE then sets or reads a property with atom 0 and
        Xlib ends the process. Interning them first, on a connection of our own, avoids that. */
    void internWindowManagerAtoms()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (auto* display = XOpenDisplay (nullptr))
        {
            for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE",
                                      "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                XInternAtom (display, name, False);

            XSync (display, False);
            XCloseDisplay (display);
        }
       #endif
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    internWindowManagerAtoms();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        OrbitronTypefaces::install();
        result = RUN_ALL_TESTS();
        OrbitronTypefaces::uninstall();
    }

    return result;
}
