#include "shell/ui/HoverTooltip.h"

namespace
{
    juce::String tipOf (juce::Component* component)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (component))
            return client->getTooltip();

        return {};
    }
}

HoverTooltip::HoverTooltip (juce::Component& ownerToWatch, int delayBeforeTipMs)
    : owner (ownerToWatch), delayMs (delayBeforeTipMs)
{
    owner.addMouseListener (this, true);
}

HoverTooltip::~HoverTooltip()
{
    owner.removeMouseListener (this);
}

void HoverTooltip::mouseEnter (const juce::MouseEvent& event)
{
    // The tip window is the owner's child too; its own events say nothing about the controls.
    if (tipWindow != nullptr && event.eventComponent == tipWindow.get())
        return;

    hide();

    if (tipOf (event.eventComponent).isEmpty())
        return;

    hovered = event.eventComponent;
    startTimer (delayMs);
}

void HoverTooltip::mouseExit (const juce::MouseEvent& event)
{
    if (event.eventComponent == hovered.getComponent())
    {
        hide();
        hovered = nullptr;
    }
}

void HoverTooltip::mouseDown (const juce::MouseEvent&)
{
    hide();
    hovered = nullptr;
}

void HoverTooltip::timerCallback()
{
    stopTimer();

    auto* control = hovered.getComponent();
    const auto tip = tipOf (control);

    if (control == nullptr || tip.isEmpty() || ! control->isShowing())
        return;

    // Where the mouse rests, as JUCE's own tooltips are placed (the last position the mouse
    // events gave: asking the window system here, outside an event, could leave a key event
    // waiting in Xlib's queue); the look and feel keeps the tip clear of the pointer and inside
    // the owner.
    auto at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();

    if (! control->getScreenBounds().contains (at))
        at = control->getScreenBounds().getCentre();

    tipWindow = std::make_unique<juce::TooltipWindow> (&owner, 0);
    tipWindow->displayTip (at, tip);
}

void HoverTooltip::hide()
{
    stopTimer();
    tipWindow.reset();
}
