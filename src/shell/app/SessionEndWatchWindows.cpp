// Windows' counterpart of the display going away: the session ending (log off, shut down,
// restart). Windows asks every top-level window first (WM_QUERYENDSESSION, which JUCE answers
// for the main window with the application's quit request) and then tells them it ends
// (WM_ENDSESSION); once they have answered that, it may end the process at any moment, before
// the quit request has come round the message loop. So on WM_ENDSESSION a hidden window of its
// own releases every note at once, through the cleanup the main component registered with
// EndOnDisplayLoss, before it answers.

#include "shell/app/EndOnDisplayLoss.h"

#include <juce_events/juce_events.h>

#ifndef UNICODE
 #define UNICODE 1 // the wide-character Windows API, as JUCE's own sources use it
#endif
#include <windows.h>
#include <juce_events/native/juce_win32_HiddenMessageWindow.h>

#include <memory>

namespace SessionEndWatch
{
    void start();
    void stop();
}

namespace
{
    LRESULT CALLBACK watchSession (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_ENDSESSION && wParam != FALSE)
        {
            quill::StdoutLogSink log;
            EndOnDisplayLoss::releaseEverything (log);
            return 0;
        }

        return DefWindowProcW (window, message, wParam, lParam);
    }

    std::unique_ptr<juce::HiddenMessageWindow>& watchWindow()
    {
        static std::unique_ptr<juce::HiddenMessageWindow> window;
        return window;
    }
}

void SessionEndWatch::start()
{
    watchWindow() = std::make_unique<juce::HiddenMessageWindow> (L"quillhorn1 session watch", (WNDPROC) watchSession);
}

void SessionEndWatch::stop()
{
    watchWindow().reset();
}
