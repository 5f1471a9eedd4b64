// The tooltips shown on demand: nothing polls the mouse until it rests on a control with a tip.

#include "ShellTestSupport.h"

#include "shell/ui/HoverTooltip.h"

using quill::shelltest::pumpMessages;


namespace
{

juce::MouseEvent mouseEventOn (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    return { juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false };
}

int tooltipWindowsIn (juce::Component& parent)
{
    int count = 0;

    for (auto* child : parent.getChildren())
        count += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;

    return count;
}

/** A window-sized component with one control that has a tip and one that has none. */
struct Panel : public juce::Component
{
    Panel()
    {
        withTip.setTooltip ("MIDI Device Settings");
        addAndMakeVisible (withTip);
        addAndMakeVisible (withoutTip);
        withTip.setBounds (10, 10, 30, 30);
        withoutTip.setBounds (50, 10, 30, 30);
        setSize (200, 100);
        // On screen, as a window's controls are: a tip is only for a control that shows.
        setVisible (true);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
    }

    juce::TextButton withTip { "I/O" }, withoutTip { "x" };
};

TEST (HoverTooltip, AppearsOnlyAfterTheMouseRestsOnAControlWithATipAndGoesWhenItLeaves)
{
    Panel panel;
    HoverTooltip tooltip (panel, 20);

    EXPECT_EQ (tooltipWindowsIn (panel), 0) << "nothing exists, so nothing polls, before the mouse comes";

    tooltip.mouseEnter (mouseEventOn (panel.withoutTip));
    EXPECT_FALSE (tooltip.isWaitingToShow()) << "a control without a tip starts nothing";

    tooltip.mouseEnter (mouseEventOn (panel.withTip));
    EXPECT_TRUE (tooltip.isWaitingToShow());
    EXPECT_EQ (tooltip.getTipWindow(), nullptr) << "not before the delay";

    // (The shown tip window watches the mouse itself and, with no real pointer over the control
    // here, soon hides; it is looked at as it appears.)
    pumpMessages (2000, [&] { return tooltip.getTipWindow() != nullptr; });
    ASSERT_NE (tooltip.getTipWindow(), nullptr);
    EXPECT_EQ (tooltip.getTipWindow()->getParentComponent(), &panel);
    EXPECT_TRUE (tooltip.getTipWindow()->isVisible());
    EXPECT_FALSE (tooltip.isWaitingToShow());

    tooltip.mouseExit (mouseEventOn (panel.withTip));
    EXPECT_EQ (tooltip.getTipWindow(), nullptr);
    EXPECT_EQ (tooltipWindowsIn (panel), 0);
}

TEST (HoverTooltip, AClickOrLeavingBeforeTheDelayShowsNothing)
{
    Panel panel;
    HoverTooltip tooltip (panel, 20);

    tooltip.mouseEnter (mouseEventOn (panel.withTip));
    tooltip.mouseExit (mouseEventOn (panel.withTip));
    EXPECT_FALSE (tooltip.isWaitingToShow());

    tooltip.mouseEnter (mouseEventOn (panel.withTip));
    tooltip.mouseDown (mouseEventOn (panel.withTip));
    EXPECT_FALSE (tooltip.isWaitingToShow());

    pumpMessages (100);
    EXPECT_EQ (tooltip.getTipWindow(), nullptr);

    // A tip that shows goes with a click on its control.
    tooltip.mouseEnter (mouseEventOn (panel.withTip));
    pumpMessages (2000, [&] { return tooltip.getTipWindow() != nullptr; });
    ASSERT_NE (tooltip.getTipWindow(), nullptr);
    tooltip.mouseDown (mouseEventOn (panel.withTip));
    EXPECT_EQ (tooltip.getTipWindow(), nullptr);
}

TEST (HoverTooltip, AControlDeletedWhileWaitingShowsNothing)
{
    Panel panel;
    HoverTooltip tooltip (panel, 20);
    auto extra = std::make_unique<juce::TextButton> ("extra");
    extra->setTooltip ("tip");
    panel.addAndMakeVisible (*extra);

    tooltip.mouseEnter (mouseEventOn (*extra));
    extra.reset();
    pumpMessages (100);
    EXPECT_EQ (tooltip.getTipWindow(), nullptr);
}

} // namespace
