// A tiny X11 client for the end-to-end tests, where no window manager runs.
//
//   x11_client intern-atoms
//       Interns the window-manager atoms (WM_PROTOCOLS, WM_DELETE_WINDOW, WM_TAKE_FOCUS, the
//       window-state atoms). JUCE 7 only looks these up and never creates them, so on a fresh
//       server without a window manager its windows would not take part in the close protocol
//       (and a property set with atom 0 ends the process). With Xvfb -noreset they outlive this
//       client.
//
//   x11_client close <window id>
//       Sends the window a WM_DELETE_WINDOW client message, as a window manager's close button
//       does. (xdotool windowclose destroys the window instead, which is not a close request.)

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    int internAtoms (Display* display)
    {
        const char* names[] = { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE",
                                "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };

        for (auto* name : names)
        {
            if (XInternAtom (display, name, False) == None)
            {
                std::fprintf (stderr, "x11_client: could not intern %s\n", name);
                return 1;
            }
        }

        XSync (display, False);
        return 0;
    }

    int sendDeleteWindow (Display* display, const char* windowText)
    {
        char* end = nullptr;
        const auto window = (Window) std::strtoul (windowText, &end, 0);

        if (end == windowText || *end != '\0' || window == 0)
        {
            std::fprintf (stderr, "x11_client: not a window id: %s\n", windowText);
            return 2;
        }

        XEvent event;
        std::memset (&event, 0, sizeof (event));
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;

        if (XSendEvent (display, window, False, NoEventMask, &event) == 0)
        {
            std::fprintf (stderr, "x11_client: XSendEvent failed\n");
            return 1;
        }

        XSync (display, False);
        return 0;
    }
}

int main (int argc, char** argv)
{
    const bool intern = argc == 2 && std::strcmp (argv[1], "intern-atoms") == 0;
    const bool close = argc == 3 && std::strcmp (argv[1], "close") == 0;

    if (! intern && ! close)
    {
        std::fprintf (stderr, "usage: x11_client intern-atoms | close <window id>\n");
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "x11_client: cannot open display\n");
        return 1;
    }

    const auto result = intern ? internAtoms (display) : sendDeleteWindow (display, argv[2]);
    XCloseDisplay (display);
    return result;
}
