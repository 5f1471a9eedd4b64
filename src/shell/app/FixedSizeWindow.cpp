// Brings in JUCE's X11 window system (its display and lock); only used on Linux and BSD.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "FixedSizeWindow.h"

#if JUCE_LINUX || JUCE_BSD

void FixedSizeWindow::pinSizeHints (juce::Component& topLevelWindow)
{
    auto* peer = topLevelWindow.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // JUCE's first paint of a new window sets its bounds (and so its hints) again; get it done.
    peer->performAnyPendingRepaintsNow();

    auto* display = windowSystem->getDisplay();
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

    juce::XWindowSystemUtilities::ScopedXLock xLock;

    ::Window root;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;

    if (XGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return;

    if (auto* hints = XAllocSizeHints())
    {
        // Keep the position and size JUCE gave, and pin the size.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = x;
        hints->y = y;
        hints->width = hints->min_width = hints->max_width = (int) width;
        hints->height = hints->min_height = hints->max_height = (int) height;
        XSetWMNormalHints (display, window, hints);
        XFree (hints);
        XFlush (display);
    }
}

#else

void FixedSizeWindow::pinSizeHints (juce::Component&) {}

#endif
