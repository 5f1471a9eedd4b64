#include "XStranding.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

#include <X11/keysym.h>
#include <poll.h>

namespace
{
    Display* juceDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

bool quill::shelltest::hasJuceDisplay()
{
    return juceDisplay() != nullptr;
}

namespace
{
    /** Another client of the display sends the window (a JUCE peer's native handle) the event
        that fill() makes for that client, and waits until the server has it. */
    template <typename Fill>
    bool sendFromAnotherClient (void* nativeWindow, long eventMask, Fill&& fill)
    {
        Display* other = XOpenDisplay (nullptr);

        if (other == nullptr)
            return false;

        const auto window = (::Window) (juce::pointer_sized_uint) nativeWindow;
        XEvent event {};
        fill (*other, window, event);
        XSendEvent (other, window, False, eventMask, &event);
        XSync (other, False);
        XCloseDisplay (other);
        return true;
    }
}

bool quill::shelltest::sendKeyEventFromAnotherClient (void* nativeWindow, bool press, unsigned int state, unsigned long time)
{
    return sendFromAnotherClient (nativeWindow, press ? KeyPressMask : KeyReleaseMask,
                                  [&] (Display& other, ::Window window, XEvent& event)
    {
        constexpr int keyPressType = 2; // X's KeyPress, hidden behind juce::KeyPress here

        event.xkey.type = press ? keyPressType : KeyRelease;
        event.xkey.display = &other;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow (&other);
        event.xkey.keycode = XKeysymToKeycode (&other, XK_d);
        event.xkey.state = state;
        event.xkey.time = time;
        event.xkey.same_screen = True;
    });
}

bool quill::shelltest::sendKeyPressFromAnotherClient (void* nativeWindow)
{
    return sendKeyEventFromAnotherClient (nativeWindow, true, 0, 0);
}

unsigned int quill::shelltest::keycodeOfTheSentKey()
{
    Display* other = XOpenDisplay (nullptr);

    if (other == nullptr)
        return 0;

    const auto keycode = (unsigned int) XKeysymToKeycode (other, XK_d);
    XCloseDisplay (other);
    return keycode;
}

unsigned int quill::shelltest::shiftMask()
{
    return ShiftMask;
}

bool quill::shelltest::sendIgnoredClientMessageFromAnotherClient (void* nativeWindow)
{
    return sendFromAnotherClient (nativeWindow, NoEventMask, [] (Display& other, ::Window window, XEvent& event)
    {
        event.xclient.type = ClientMessage;
        event.xclient.display = &other;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (&other, "QUILL_TEST_NOTHING", False);
        event.xclient.format = 32;
    });
}

bool quill::shelltest::strandKeyPressInXlibQueue (void* nativeWindow)
{
    Display* display = juceDisplay();

    if (display == nullptr || ! sendKeyPressFromAnotherClient (nativeWindow))
        return false;

    // The press is on JUCE's socket; the reply to this request comes after it.
    pollfd connection { ConnectionNumber (display), POLLIN, 0 };

    if (poll (&connection, 1, 2000) != 1)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);
    return XEventsQueued (display, QueuedAlready) > 0;
}

unsigned long quill::shelltest::requestsMadeByJuce()
{
    Display* display = juceDisplay();

    if (display == nullptr)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    return NextRequest (display);
}

namespace
{
    /** Sets one key code's symbols from another client and waits until the server has them. */
    void setKeySymbol (int keycode, KeySym keysym)
    {
        if (Display* other = XOpenDisplay (nullptr))
        {
            XChangeKeyboardMapping (other, keycode, 1, &keysym, 1);
            XSync (other, False);
            XCloseDisplay (other);
        }
    }
}

int quill::shelltest::mapUnusedKeyCode (unsigned long keysym)
{
    Display* other = XOpenDisplay (nullptr);

    if (other == nullptr)
        return -1;

    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes (other, &minCode, &maxCode);
    KeySym* symbols = XGetKeyboardMapping (other, (KeyCode) minCode, maxCode - minCode + 1, &perCode);
    int unused = -1;

    for (int code = maxCode; symbols != nullptr && code >= minCode && unused < 0; --code)
    {
        bool typesNothing = true;

        for (int i = 0; i < perCode; ++i)
            typesNothing = typesNothing && symbols[(code - minCode) * perCode + i] == NoSymbol;

        if (typesNothing)
            unused = code;
    }

    if (symbols != nullptr)
        XFree (symbols);

    XCloseDisplay (other);

    if (unused >= 0)
        setKeySymbol (unused, (KeySym) keysym);

    return unused;
}

void quill::shelltest::unmapKeyCode (int keycode)
{
    setKeySymbol (keycode, NoSymbol);
}

#else

bool quill::shelltest::hasJuceDisplay() { return false; }
bool quill::shelltest::sendKeyPressFromAnotherClient (void*) { return false; }
bool quill::shelltest::sendKeyEventFromAnotherClient (void*, bool, unsigned int, unsigned long) { return false; }
unsigned int quill::shelltest::keycodeOfTheSentKey()
{
    Display* other = XOpenDisplay (nullptr);

    if (other == nullptr)
        return 0;

    const auto keycode = (unsigned int) XKeysymToKeycode (other, XK_d);
    XCloseDisplay (other);
    return keycode;
}

unsigned int quill::shelltest::shiftMask() { return 0; }
bool quill::shelltest::sendIgnoredClientMessageFromAnotherClient (void*) { return false; }
bool quill::shelltest::strandKeyPressInXlibQueue (void*) { return false; }
unsigned long quill::shelltest::requestsMadeByJuce() { return 0; }
int quill::shelltest::mapUnusedKeyCode (unsigned long) { return -1; }
void quill::shelltest::unmapKeyCode (int) {}

#endif
