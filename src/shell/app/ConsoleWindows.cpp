#include "shell/app/WindowsConsole.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>

 #include <cstdio>
 #include <iostream>
#endif

void WindowsConsole::attachToParentConsole()
{
   #if JUCE_WINDOWS
    const auto leadsNowhere = [] (DWORD which)
    {
        const auto handle = GetStdHandle (which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };

    const bool output = leadsNowhere (STD_OUTPUT_HANDLE);
    const bool error = leadsNowhere (STD_ERROR_HANDLE);

    if ((! output && ! error) || ! AttachConsole (ATTACH_PARENT_PROCESS))
        return;

    if (output && std::freopen ("CONOUT$", "w", stdout) != nullptr)
        std::cout.clear();

    if (error && std::freopen ("CONOUT$", "w", stderr) != nullptr)
        std::cerr.clear();
   #endif
}
