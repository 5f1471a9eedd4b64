#pragma once

#include <string>

/** The desktop's scale factor, which JUCE 7 alone does not follow on Linux: it reads the
    XSETTINGS window scale only when a window manager publishes a work area, and neither
    GDK_SCALE nor the Xft.dpi resource at all. Applied as JUCE's global scale before the first
    window opens, so that a 2x desktop draws the 600 by 400 window, its fonts and the fingering
    chart at 1200 by 800 pixels. */
namespace DesktopScale
{
    /** What the desktop says, each empty or 0 when it says nothing. */
    struct Sources
    {
        std::string gdkScale;     ///< the GDK_SCALE environment variable (a whole number)
        int windowScale = 0;      ///< XSETTINGS Gdk/WindowScalingFactor
        int xftDpi1024 = 0;       ///< XSETTINGS Xft/DPI, in 1024ths of a dot per inch
        std::string resources;    ///< the X resources (RESOURCE_MANAGER), for Xft.dpi
    };

    struct Factor
    {
        double scale = 1.0;
        std::string source;       ///< "GDK_SCALE", "XSETTINGS", "Xft/DPI", "Xft.dpi"; empty for 1
    };

    /** The first source that says something, in the order of Sources: an explicit GDK_SCALE,
        the desktop's window scale, then the font resolution over 96 dpi (rounded to a quarter).
        Kept between 1 and 4; 1 when nothing says otherwise. */
    Factor factorFrom (const Sources& sources);

    /** Reads the sources from the environment and JUCE's X display (empty without one). */
    Sources read();

    /** Sets JUCE's global scale so that the main display's scale becomes the desktop's factor,
        counting what JUCE found itself. Returns the factor; message thread, before any window. */
    Factor apply();
}
