#pragma once

#include "core/Settings.h"

#include <string>

namespace quill
{

/** The on-screen controls whose state the instrument changes from code. */
enum class Toggle
{
    midi,
    hold,
    alto,
    tenor,
    bass
};

/** What the instrument needs from the window that hosts it. Every call is made on the message
    thread. Setting a control's state here never runs that control's callback: where the
    instrument wants the callback to run it calls it itself. */
class Panel
{
public:
    virtual ~Panel() = default;

    virtual void repaint() = 0;

    /** (Re)starts the scheduler timer: the next tick comes intervalMs after now. */
    virtual void startTimer (int intervalMs) = 0;
    virtual void stopTimer() = 0;

    virtual void setToggleState (Toggle toggle, bool on) = 0;
    virtual void setToggleText (Toggle toggle, const std::string& text) = 0;
    /** Shows the transposition in the key list (the window knows its items). */
    virtual void showTransposition (Transposition transposition) = 0;

    /** Moves the expression slider and lets it report the change the way a user's move does
        (the shell reports asynchronously, through the slider's value callback). */
    virtual void setExpressionSliderValueNotifying (int value) = 0;

    /** Blocks the message thread for a short pause (the transposition switches' reset burst). */
    virtual void pauseMessageThread (int milliseconds) = 0;

    /** Asks the application to quit through its normal path. */
    virtual void requestQuit() = 0;
};

} // namespace quill
