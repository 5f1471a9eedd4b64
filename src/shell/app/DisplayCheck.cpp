#include "shell/app/DisplayCheck.h"

#include <cstdlib>

#if defined (__linux__)
 #include <X11/Xlib.h>
#endif

std::string DisplayCheck::problemOpeningDisplay()
{
   #if defined (__linux__)
    if (auto* display = XOpenDisplay (nullptr))
    {
        XCloseDisplay (display);
        return {};
    }

    const char* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == '\0')
        return "quillhorn1: cannot open display: DISPLAY is not set (start quillhorn1 from a desktop session)";

    return std::string ("quillhorn1: cannot open display \"") + name + "\"";
   #else
    return {};
   #endif
}
