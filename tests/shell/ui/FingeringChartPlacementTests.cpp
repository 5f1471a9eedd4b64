// Where the fingering chart opens: never over the main window, which moves when it must.

#include "shell/ui/FingeringChartWindow.h"

#include <gtest/gtest.h>

namespace
{

using Rect = juce::Rectangle<int>;

TEST (FingeringChartPlacement, TheChartCoversNoneOfTheMainWindowAndStaysOnTheScreen)
{
    constexpr int chartWidth = FingeringChartView::preferredWidth;
    constexpr int gap = FingeringChartWindow::gap;
    const Rect wide { 0, 0, 1920, 1080 }, laptop { 0, 0, 1280, 800 }, narrow { 0, 0, 1024, 768 }, tiny { 0, 0, 800, 600 };

    struct Case { const char* what; Rect screen, owner; Rect expectedOwner; int expectedChartX; };
    const Case cases[] = {
        { "room on the right", wide, { 660, 340, 600, 400 }, { 660, 340, 600, 400 }, 660 + 600 + gap },
        { "room on the left only", wide, { 1300, 100, 600, 400 }, { 1300, 100, 600, 400 }, 1300 - gap - chartWidth },
        { "1280 by 800, window centred: it moves left", laptop, { 340, 200, 600, 400 }, { 1280 - chartWidth - gap - 600, 200, 600, 400 }, 1280 - chartWidth },
        { "1024 by 768: the chart goes below the window", narrow, { 212, 0, 600, 180 }, { 212, 0, 600, 180 }, 212 },
    };

    for (const auto& c : cases)
    {
        const auto placed = FingeringChartWindow::placeBeside (c.owner, c.screen, chartWidth);
        EXPECT_EQ (placed.owner, c.expectedOwner) << c.what;
        EXPECT_EQ (placed.chart.getX(), c.expectedChartX) << c.what;
        EXPECT_EQ (placed.chart.getWidth(), chartWidth) << c.what;
        EXPECT_FALSE (placed.chart.intersects (placed.owner.expanded (gap - 1))) << c.what << ": " << placed.chart.toString();
        EXPECT_TRUE (c.screen.contains (placed.chart)) << c.what << ": " << placed.chart.toString();
        EXPECT_TRUE (c.screen.contains (placed.owner)) << c.what;
        EXPECT_GE (placed.chart.getHeight(), FingeringChartView::liveViewHeight + 120) << c.what;
    }

    // A screen with no room anywhere: the chart at least stays on it.
    const auto last = FingeringChartWindow::placeBeside ({ 100, 100, 600, 400 }, tiny, chartWidth);
    EXPECT_TRUE (tiny.contains (last.chart.withHeight (1))) << last.chart.toString();
}

} // namespace
