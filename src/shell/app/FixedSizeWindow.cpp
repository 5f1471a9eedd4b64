// Brings in JUCE's X11 window system (its display and lock); only used on Linux and BSD.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "shell/app/FixedSizeWindow.h"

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

    // The size is the component's, in pixels: under a window manager the server may not have
    // applied JUCE's size yet, and pinning what it reports now would pin the window that small.
    const auto scale = peer->getPlatformScaleFactor() * (double) topLevelWindow.getDesktopScaleFactor();
    const auto pixelWidth = juce::roundToInt (topLevelWindow.getWidth() * scale);
    const auto pixelHeight = juce::roundToInt (topLevelWindow.getHeight() * scale);

    if (pixelWidth <= 0 || pixelHeight <= 0)
        return;

    if (auto* hints = XAllocSizeHints())
    {
        // Keep the position JUCE gave, and pin the size.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = x;
        hints->y = y;
        hints->width = hints->min_width = hints->max_width = pixelWidth;
        hints->height = hints->min_height = hints->max_height = pixelHeight;
        XSetWMNormalHints (display, window, hints);
        XFree (hints);
        XFlush (display);
    }
}

#else

void FixedSizeWindow::pinSizeHints (juce::Component&) {}

#endif
