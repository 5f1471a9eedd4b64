// The fingering chart window that F1 opens beside the main window.

#include "shell/main_component/MainComponent.h"

#include "shell/input/KeyStatePoll.h"
#include "shell/ui/FingeringChartWindow.h"
#include "shell/ui/WindowFocus.h"

void MainComponent::toggleFingeringChart()
{
    if (fingeringChart != nullptr && fingeringChart->isVisible())
    {
        fingeringChart.reset();
        return;
    }

    // Made anew at each opening, so that it draws the keyboard layout that is active now.
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    // Read by position, the keys keep their places and show what the player's layout types.
    const auto reading = KeyStatePoll::reading();

    fingeringChart = std::make_unique<FingeringChartWindow> (
        instrument,
        // The key poll that the last key event ran: the chart reads it from a timer.
        [] { return KeyStatePoll::lastDownKeyCodes(); },
        reading == KeyReading::position ? KeyStatePoll::activeLayoutLabels() : KeyStatePoll::activeLayoutRows(),
        [safeThis]
        {
            // A click into the chart gives its window the focus; the keys belong to the
            // instrument, so the main window takes them back.
            juce::MessageManager::callAsync ([safeThis]
            {
                if (safeThis != nullptr)
                    WindowFocus::takeBack (*safeThis);
            });
        },
        reading);

    // The chart covers none of the panel's controls: where the screen has no room beside the
    // window, the window moves over to make it.
    if (auto* top = getTopLevelComponent())
    {
        const auto ownerBounds = top->getScreenBounds();
        const auto moved = fingeringChart->showBeside (ownerBounds);

        if (moved.getPosition() != ownerBounds.getPosition())
            top->setTopLeftPosition (moved.getPosition());
    }
    else
    {
        fingeringChart->showBeside (getScreenBounds());
    }

    // A window manager may give the new window the focus; the keys stay with the instrument.
    takeKeysBack();
}

FingeringChartWindow* MainComponent::getFingeringChart() const noexcept
{
    return fingeringChart.get();
}
