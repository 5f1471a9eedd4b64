// Brings in JUCE's X11 window system (its display and its XSETTINGS reader).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "shell/app/DesktopScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
    constexpr double smallest = 1.0, largest = 4.0;

    double clampScale (double scale)
    {
        return std::clamp (scale, smallest, largest);
    }

    double fromDpi (double dpi)
    {
        return clampScale (std::round (dpi / 96.0 * 4.0) / 4.0);
    }

    /** The value of "Xft.dpi:" in a resource listing, or 0. */
    double xftDpiResource (const std::string& resources)
    {
        std::istringstream lines (resources);
        std::string line;
        double dpi = 0.0;

        while (std::getline (lines, line))
        {
            const auto colon = line.find (':');

            if (colon == std::string::npos)
                continue;

            auto name = line.substr (0, colon);
            name.erase (std::remove_if (name.begin(), name.end(), [] (unsigned char c) { return std::isspace (c) != 0; }), name.end());

            if (name == "Xft.dpi")
                dpi = std::atof (line.c_str() + colon + 1); // the last one counts, as in Xrm
        }

        return dpi > 0.0 ? dpi : 0.0;
    }
}

DesktopScale::Factor DesktopScale::factorFrom (const Sources& sources)
{
    if (! sources.gdkScale.empty())
    {
        const auto scale = std::atoi (sources.gdkScale.c_str());

        if (scale > 0)
            return { clampScale (scale), "GDK_SCALE" };
    }

    if (sources.windowScale > 0)
        return { clampScale (sources.windowScale), "XSETTINGS" };

    if (sources.xftDpi1024 > 0)
        return { fromDpi (sources.xftDpi1024 / 1024.0), "Xft/DPI" };

    if (const auto dpi = xftDpiResource (sources.resources); dpi > 0.0)
        return { fromDpi (dpi), "Xft.dpi" };

    return {};
}

DesktopScale::Sources DesktopScale::read()
{
    Sources sources;

    if (const char* gdkScale = std::getenv ("GDK_SCALE"))
        sources.gdkScale = gdkScale;

   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return sources;

    if (auto* settings = windowSystem->getXSettings())
    {
        const auto windowScale = settings->getSetting (juce::XWindowSystem::getWindowScalingFactorSettingName());

        if (windowScale.isValid() && windowScale.type == juce::XWindowSystemUtilities::XSetting::Type::integer)
            sources.windowScale = windowScale.integerValue;

        const auto xftDpi = settings->getSetting ("Xft/DPI");

        if (xftDpi.isValid() && xftDpi.type == juce::XWindowSystemUtilities::XSetting::Type::integer)
            sources.xftDpi1024 = xftDpi.integerValue;
    }

    juce::XWindowSystemUtilities::ScopedXLock xLock;

    if (const char* resources = XResourceManagerString (display))
        sources.resources = resources;
   #endif

    return sources;
}

DesktopScale::Factor DesktopScale::apply()
{
    const auto factor = factorFrom (read());
    auto& desktop = juce::Desktop::getInstance();

    // JUCE may have found a scale of its own (with a window manager and XSETTINGS); the
    // global scale makes up the difference, never shrinking what JUCE found.
    const auto* main = desktop.getDisplays().getPrimaryDisplay();
    const auto found = main != nullptr && main->scale > 0.0 ? main->scale / desktop.getGlobalScaleFactor() : 1.0;
    desktop.setGlobalScaleFactor ((float) std::max (1.0, factor.scale / found));

    return factor;
}
