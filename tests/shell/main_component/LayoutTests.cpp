#include "ShellTestSupport.h"

#include "shell/main_component/MainComponent.h"
#include "core/InstrumentParts.h"

#include <map>

using namespace quill::shelltest;

namespace
{

/** The panel's controls, found among the main component's children by what they show. */
struct PanelControls
{
    explicit PanelControls (juce::Component& panel)
    {
        const auto toggle = [&] (const char* text) -> juce::Component&
        {
            return onlyChild<juce::ToggleButton> (panel, [text] (juce::ToggleButton& b) { return b.getButtonText() == text; }, text);
        };
        const auto label = [&] (const char* text) -> juce::Component&
        {
            return onlyChild<juce::Label> (panel, [text] (juce::Label& l) { return l.getText() == text; }, text);
        };
        const auto combo = [&] (const char* firstItem) -> juce::Component&
        {
            return onlyChild<juce::ComboBox> (panel, [firstItem] (juce::ComboBox& c) { return c.getItemText (0) == firstItem; }, firstItem);
        };
        const auto slider = [&] (double minimum, const char* what) -> juce::Component&
        {
            return onlyChild<juce::Slider> (panel, [minimum] (juce::Slider& s) { return s.getMinimum() == minimum; }, what);
        };

        named = {
            { "midiToggle", &toggle ("on") },
            { "holdToggle", &toggle ("hold") },
            { "bassToggle", &toggle ("bass") },
            { "keyLabel", &label ("KEY") },
            { "keyCombo", &combo ("C (Concert)") },
            { "latencyLabel", &label ("LATENCY") },
            { "latencyCombo", &combo ("10ms") },
            { "velocityLabel", &label ("VELOCITY") },
            { "velocitySlider", &slider (1.0, "velocitySlider") },
            { "expressionLabel", &label ("EXPRESSION") },
            { "expressionSlider", &slider (0.0, "expressionSlider") },
            { "altoToggle", &toggle ("Eb ALTO") },
            { "tenorToggle", &toggle ("Bb TENOR") },
            { "ioButton", &onlyChild<MainComponent::IOButton> (panel, [] (auto&) { return true; }, "ioButton") },
        };
    }

    std::vector<std::pair<std::string, juce::Component*>> named;
};

class MainComponentLayout : public testing::Test
{
protected:
    MainComponent panel;
};

TEST_F (MainComponentLayout, ControlsSitWhereTheyBelongAt600By400)
{
    ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 600, 400));

    const std::map<std::string, juce::Rectangle<int>> expected {
        { "midiToggle",       { 272, 7, 86, 61 } },
        { "holdToggle",       { 382, 7, 86, 61 } },
        { "bassToggle",       { 492, 7, 86, 61 } },
        { "keyLabel",         { 22, 344, 65, 22 } },
        { "keyCombo",         { 87, 344, 150, 22 } },
        { "latencyLabel",     { 22, 371, 65, 22 } },
        { "latencyCombo",     { 87, 371, 100, 22 } },
        { "velocityLabel",    { 421, 234, 71, 18 } },
        { "velocitySlider",   { 421, 247, 71, 147 } },
        { "expressionLabel",  { 506, 234, 72, 18 } },
        { "expressionSlider", { 506, 247, 72, 147 } },
        { "altoToggle",       { 0, 0, 1, 1 } },
        { "tenorToggle",      { 0, 0, 1, 1 } },
        { "ioButton",         { 560, 360, 30, 30 } },
    };

    for (const auto& [name, component] : PanelControls (panel).named)
        EXPECT_EQ (component->getBounds(), expected.at (name)) << name << " is at " << component->getBounds().toString();
}

TEST_F (MainComponentLayout, ATinyPanelClampsSizesAtZero)
{
    panel.setSize (50, 30);

    // top = 30; the top row is 20 wide and the title's 250 pixels take all of it; the bottom
    // area is 20 by 0 with its bottom edge at 37.
    const std::map<std::string, juce::Rectangle<int>> expected {
        { "midiToggle",       { 42, 7, 0, 16 } },
        { "holdToggle",       { 42, 7, 0, 16 } },
        { "bassToggle",       { 42, 7, 0, 16 } },
        { "keyLabel",         { 22, -12, 0, 22 } },
        { "keyCombo",         { 22, -12, 150, 22 } },
        { "latencyLabel",     { 22, 15, 0, 22 } },
        { "latencyCombo",     { 22, 15, 100, 22 } },
        { "velocityLabel",    { 36, 44, 0, 0 } },
        { "velocitySlider",   { 36, 39, 0, 147 } },
        { "expressionLabel",  { 39, 44, 0, 0 } },
        { "expressionSlider", { 39, 39, 0, 147 } },
        { "altoToggle",       { 0, 0, 1, 1 } },
        { "tenorToggle",      { 0, 0, 1, 1 } },
        { "ioButton",         { 10, -10, 30, 30 } },
    };

    for (const auto& [name, component] : PanelControls (panel).named)
        EXPECT_EQ (component->getBounds(), expected.at (name)) << name << " is at " << component->getBounds().toString();
}

TEST_F (MainComponentLayout, TheIdlePanelShowsTitleAndHint)
{
    // lastKeyActivityTime is 0 and the millisecond counter is far past 5000 on any running system.
    quill::own::heldKeys (panel.getInstrument()).recordKeyActivity (panel.getInstrument().now() - 6000);

    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    const juce::Colour background (0xff6f91ac);

    const auto inkIn = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y) != background ? 1 : 0;
        return count;
    };

    EXPECT_GT (inkIn ({ 30, 15, 220, 45 }), 200) << "no title";
    EXPECT_GT (inkIn ({ 45, 120, 370, 100 }), 200) << "no hint"; // clear of the sliders' labels
}

} // namespace

namespace
{

TEST_F (MainComponentLayout, EveryControlSaysWhatItDoesAndItsKeysWhereItHasThem)
{
    // The keys as a tooltip spells them; an empty list for a control no key works.
    const std::map<std::string, std::vector<std::string>> keysOf {
        { "midiToggle", {} },
        { "holdToggle", { "Right arrow", "Left arrow", "Q" } },
        { "bassToggle", { "Down arrow", "Up arrow" } },
        { "keyCombo", { "8", "9", "0", "1, 2, 3", "F1" } },
        { "latencyCombo", {} },
        { "velocitySlider", {} },
        { "expressionSlider", {} },
        { "altoToggle", { "8", "0" } },
        { "tenorToggle", { "9", "0" } },
        { "ioButton", {} },
    };

    for (const auto& [name, component] : PanelControls (panel).named)
    {
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (component);
        const auto isLabel = dynamic_cast<juce::Label*> (component) != nullptr;

        if (isLabel)
            continue;

        ASSERT_NE (client, nullptr) << name;
        const auto tip = client->getTooltip();
        EXPECT_GT (tip.length(), 15) << name << " has no tooltip worth the name: \"" << tip << "\"";

        const auto keys = keysOf.find (name);
        ASSERT_NE (keys, keysOf.end()) << name << " is a control this test does not know";

        for (const auto& key : keys->second)
            EXPECT_TRUE (tip.contains (key)) << name << "'s tooltip does not name " << key << ": " << tip;
    }
}

TEST_F (MainComponentLayout, TheIOButtonsTooltipShowsWhenTheMouseRestsOnIt)
{
    auto& button = onlyChild<MainComponent::IOButton> (panel, [] (auto&) { return true; }, "ioButton");
    EXPECT_TRUE (button.getTooltip().startsWith ("I/O: MIDI devices")) << button.getTooltip();

    // No tooltip window polls the mouse while it is elsewhere; resting on the button starts the
    // delay towards one.
    for (auto* child : panel.getChildren())
        EXPECT_EQ (dynamic_cast<juce::TooltipWindow*> (child), nullptr);

    const auto centre = button.getLocalBounds().getCentre().toFloat();
    const juce::MouseEvent enter { juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   &button, &button, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false };
    panel.getHoverTooltip().mouseEnter (enter);
    EXPECT_TRUE (panel.getHoverTooltip().isWaitingToShow());
}

} // namespace
