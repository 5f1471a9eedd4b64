// Tells one window that the session ends (WM_ENDSESSION, as Windows does after every window
// agreed to WM_QUERYENDSESSION), found by its title, and waits for its answer.
//
//   end_session.exe "window title"
//
// Exit status 0 when the window answered, 1 when there is no such window or it did not answer.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain (int argc, wchar_t* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: end_session \"window title\"\n");
        return 2;
    }

    const HWND window = FindWindowW (nullptr, argv[1]);

    if (window == nullptr)
    {
        std::fwprintf (stderr, L"no window titled \"%ls\"\n", argv[1]);
        return 1;
    }

    DWORD_PTR result = 0;

    if (SendMessageTimeoutW (window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &result) == 0)
    {
        std::fprintf (stderr, "the window did not answer WM_ENDSESSION\n");
        return 1;
    }

    return 0;
}
