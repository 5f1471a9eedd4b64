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
//
//   x11_client autorepeat-off | autorepeat-on
//       Switches the server's key auto-repeat off, so that a key held by a test sends one
//       key-down and one key-up, however long it is held; or back on, as on a player's desktop,
//       where a held key repeats.
//
//   x11_client focus-other
//       Creates and maps a small window of its own, gives it the keyboard focus (so every
//       other window loses it) and leaves it on the server after this client exits. Key events
//       then go to that window.
//
//   x11_client lock-group <group>
//       Switches the keyboard to the given layout group (0 for the first layout of
//       "setxkbmap -layout us,de", 1 for the second), as a layout switcher does.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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

    /** Waits (at most five seconds) for an event of that type on that window. */
    bool waitForEvent (Display* display, Window window, int type)
    {
        for (int tries = 0; tries < 500; ++tries)
        {
            XEvent event;

            while (XCheckWindowEvent (display, window, StructureNotifyMask | FocusChangeMask, &event))
                if (event.type == type)
                    return true;

            usleep (10000);
        }

        return false;
    }

    int switchAutoRepeat (Display* display, bool on)
    {
        if (on)
            XAutoRepeatOn (display);
        else
            XAutoRepeatOff (display);

        XSync (display, False);
        return 0;
    }

    int focusOwnWindow (Display* display)
    {
        const int screen = DefaultScreen (display);
        const Window window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 50, 50, 0,
                                                   BlackPixel (display, screen), WhitePixel (display, screen));
        XStoreName (display, window, "e2e focus thief");
        XSelectInput (display, window, StructureNotifyMask | FocusChangeMask);
        XMapWindow (display, window);

        // Focus can only go to a viewable window.
        if (! waitForEvent (display, window, MapNotify))
        {
            std::fprintf (stderr, "x11_client: the window was not mapped\n");
            return 1;
        }

        XSetInputFocus (display, window, RevertToNone, CurrentTime);

        if (! waitForEvent (display, window, FocusIn))
        {
            std::fprintf (stderr, "x11_client: the window did not get the focus\n");
            return 1;
        }

        // The window stays when this client goes, so the focus stays away from the app.
        XSetCloseDownMode (display, RetainPermanent);
        XSync (display, False);
        std::printf ("0x%lx\n", (unsigned long) window);
        return 0;
    }

    int lockGroup (Display* display, const char* groupText)
    {
        char* end = nullptr;
        const auto group = std::strtoul (groupText, &end, 10);

        if (end == groupText || *end != '\0' || group > 3)
        {
            std::fprintf (stderr, "x11_client: not a group (0 to 3): %s\n", groupText);
            return 2;
        }

        if (! XkbLockGroup (display, XkbUseCoreKbd, (unsigned int) group))
        {
            std::fprintf (stderr, "x11_client: XkbLockGroup failed\n");
            return 1;
        }

        XSync (display, False);

        XkbStateRec state {};
        XkbGetState (display, XkbUseCoreKbd, &state);

        if (state.locked_group != group)
        {
            std::fprintf (stderr, "x11_client: the locked group is %d, not %lu\n", state.locked_group, group);
            return 1;
        }

        return 0;
    }
}

int main (int argc, char** argv)
{
    const auto command = [&] (const char* name, int arguments)
    {
        return argc == arguments + 2 && std::strcmp (argv[1], name) == 0;
    };

    const bool intern = command ("intern-atoms", 0);
    const bool close = command ("close", 1);
    const bool autoRepeatOff = command ("autorepeat-off", 0);
    const bool autoRepeatOn = command ("autorepeat-on", 0);
    const bool focusOther = command ("focus-other", 0);
    const bool group = command ("lock-group", 1);

    if (! intern && ! close && ! autoRepeatOff && ! autoRepeatOn && ! focusOther && ! group)
    {
        std::fprintf (stderr, "usage: x11_client intern-atoms | close <window id> | autorepeat-off | autorepeat-on | focus-other | lock-group <group>\n");
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "x11_client: cannot open display\n");
        return 1;
    }

    int result = 0;

    if (intern)
        result = internAtoms (display);
    else if (close)
        result = sendDeleteWindow (display, argv[2]);
    else if (autoRepeatOff || autoRepeatOn)
        result = switchAutoRepeat (display, autoRepeatOn);
    else if (group)
        result = lockGroup (display, argv[2]);
    else
        result = focusOwnWindow (display);

    XCloseDisplay (display);
    return result;
}
