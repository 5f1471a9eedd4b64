// Brings in JUCE's X11 window system (its display and lock); only used on Linux and BSD.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "shell/ui/WindowFocus.h"

void WindowFocus::takeBack (juce::Component& component)
{
    auto* top = component.getTopLevelComponent();

   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;

    if (peer != nullptr && windowSystem != nullptr && windowSystem->getDisplay() != nullptr)
    {
        auto* display = windowSystem->getDisplay();
        const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        // JUCE's handling of the focus event that follows gives the keys back to the component
        // that had them when the window lost the focus. No round trip here: one would read that
        // event into Xlib's queue, where JUCE does not look until the next event arrives.
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XFlush (display);
        return;
    }
   #endif

    if (top != nullptr)
        top->toFront (true);

    component.grabKeyboardFocus();
}

void WindowFocus::neverTakeFocus ([[maybe_unused]] juce::Component& window)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

    juce::XWindowSystemUtilities::ScopedXLock xLock;

    if (auto* hints = XAllocWMHints())
    {
        // With WM_TAKE_FOCUS listed (JUCE lists it), a window manager asks the window itself,
        // and JUCE declines for a window that ignores key presses.
        hints->flags = InputHint | StateHint;
        hints->input = False;
        hints->initial_state = NormalState;
        XSetWMHints (display, handle, hints);
        XFree (hints);
        XFlush (display);
    }
   #endif
}
