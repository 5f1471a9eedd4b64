#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Shows the tooltips of a component's controls when the mouse rests on one, at no cost
    otherwise.

    A juce::TooltipWindow that lives as long as the window polls the mouse for as long as it
    lives (its own timer, and the desktop's global mouse listener), waking the program some
    twenty times a second while nothing happens. This one listens to the mouse events the
    controls get anyway: entering a control that has a tip starts a one-shot delay, and only when
    it runs out does a tooltip window come into being, beside the control; leaving the control
    or clicking it takes the window away again. */
class HoverTooltip final : public juce::MouseListener,
                           private juce::Timer
{
public:
    /** Watches every control inside owner; the tooltip window is the owner's child. */
    explicit HoverTooltip (juce::Component& owner, int delayBeforeTipMs = 700);
    ~HoverTooltip() override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** The tooltip window while a tip shows, or nullptr. */
    juce::TooltipWindow* getTipWindow() const noexcept { return tipWindow.get(); }
    /** Whether a delay towards a tip is running. */
    bool isWaitingToShow() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;
    void hide();

    juce::Component& owner;
    const int delayMs;
    juce::Component::SafePointer<juce::Component> hovered;
    std::unique_ptr<juce::TooltipWindow> tipWindow;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltip)
};
