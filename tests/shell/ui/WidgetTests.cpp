#include "ShellTestSupport.h"

#include "shell/main_component/MainComponent.h"
#include "shell/ui/MinimalToggle.h"
#include "shell/ui/NoArrowKeysComboBox.h"
#include "shell/ui/WhiteDropdownLookAndFeel.h"

#include <cmath>

using namespace quill::shelltest;

namespace
{

class WidgetTest : public testing::Test
{
protected:
    void SetUp() override { resetFontsToStartupState(); }
};

//==============================================================================
TEST_F (WidgetTest, MinimalToggleTextShrinksTo14OnlyWhenItDoesNotFitBesideTheBox)
{
    for (const juce::String text : { "on", "hold", "bass", "a much longer label" })
    {
        const auto widthAt15 = (int) std::ceil (juce::Font (15.0f).getStringWidthFloat (text));
        SCOPED_TRACE (text.toStdString() + ", width at 15: " + std::to_string (widthAt15));

        EXPECT_EQ (MinimalToggle::textHeightFor (text, widthAt15 + 31), 15.0f) << "exactly fits";
        EXPECT_EQ (MinimalToggle::textHeightFor (text, widthAt15 + 30), 14.0f) << "one pixel short";
        EXPECT_EQ (MinimalToggle::textHeightFor (text, widthAt15 + 200), 15.0f);
    }

    // The panel's own switches fit at 15 in their 86-pixel slices.
    for (const juce::String text : { "on", "hold", "bass" })
        EXPECT_EQ (MinimalToggle::textHeightFor (text, 86), 15.0f) << text;
}

TEST_F (WidgetTest, MinimalToggleDrawsItsBoxFilledOnlyWhenOn)
{
    MinimalToggle toggle ("hold");
    toggle.setBounds (0, 0, 86, 61);

    const auto render = [&] (bool on)
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 86, 61, true);
        juce::Graphics g (image);
        toggle.paint (g);
        return image;
    };

    // The inner square spans x 12..22 and y (61 - 14) / 2 + 2 = 25 .. 35.
    const auto on = render (true);
    const auto off = render (false);
    EXPECT_EQ (on.getPixelAt (17, 30).getARGB(), 0xffffffffu);
    EXPECT_EQ (off.getPixelAt (17, 30).getAlpha(), 0);

    // The box outline is drawn either way, and so is the text to the right of x = 29.
    EXPECT_GT (off.getPixelAt (10, 30).getAlpha(), 0);
    EXPECT_GT (inkPixels (off.getClippedImage ({ 29, 0, 55, 61 })), 20);
}

//==============================================================================
/** A parent that records the key presses that reach it. */
class KeyRecordingParent final : public juce::Component
{
public:
    bool keyPressed (const juce::KeyPress& key) override
    {
        received.push_back (key.getKeyCode());
        return true;
    }

    std::vector<int> received;
};

template <typename Box>
struct FocusedComboOnScreen
{
    FocusedComboOnScreen()
    {
        for (int id = 1; id <= 5; ++id)
            box.addItem ("item " + juce::String (id), id);

        box.setSelectedId (3, juce::dontSendNotification);
        box.setBounds (10, 10, 150, 24);
        parent.addAndMakeVisible (box);
        parent.setBounds (100, 100, 200, 60);
        parent.setVisible (true);
        parent.addToDesktop (0);
        box.setWantsKeyboardFocus (true);
        box.grabKeyboardFocus();
    }

    ~FocusedComboOnScreen() { parent.removeFromDesktop(); }

    /** Delivers the key the way the window does: to the focused component, then up the tree. */
    void press (int keyCode)
    {
        parent.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
    }

    KeyRecordingParent parent;
    Box box;
};

const int arrowKeys[] = { juce::KeyPress::upKey, juce::KeyPress::downKey,
                          juce::KeyPress::leftKey, juce::KeyPress::rightKey };

TEST_F (WidgetTest, ArrowKeysPassThroughAFocusedNoArrowKeysComboBox)
{
    FocusedComboOnScreen<NoArrowKeysComboBox> screen;
    ASSERT_TRUE (screen.box.hasKeyboardFocus (false));

    for (const auto key : arrowKeys)
    {
        screen.parent.received.clear();
        screen.press (key);

        EXPECT_EQ (screen.parent.received, std::vector<int> { key }) << "key " << key;
        EXPECT_EQ (screen.box.getSelectedId(), 3) << "key " << key << " moved the selection";
    }
}

TEST_F (WidgetTest, APlainComboBoxWouldSwallowTheArrowKeys)
{
    // The control case: without the override the list takes up and down for itself.
    FocusedComboOnScreen<juce::ComboBox> screen;
    ASSERT_TRUE (screen.box.hasKeyboardFocus (false));

    screen.press (juce::KeyPress::downKey);

    EXPECT_TRUE (screen.parent.received.empty());
    EXPECT_EQ (screen.box.getSelectedId(), 4);
}

//==============================================================================
TEST_F (WidgetTest, IOButtonBrightensOnHoverAndIgnoresTheDownFlag)
{
    MainComponent::IOButton button;
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff6482a0));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setBounds (0, 0, 30, 30);

    const auto fillAt = [&] (bool over, bool down)
    {
        juce::Image image (juce::Image::ARGB, 30, 30, true);
        juce::Graphics g (image);
        button.paintButton (g, over, down);
        return image.getPixelAt (4, 15).getARGB(); // inside the rounding, left of the text
    };

    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId, false);
    const auto brightened = onColour.brighter (0.2f);

    EXPECT_EQ (fillAt (false, false), 0xff6482a0u);
    EXPECT_EQ (fillAt (true, false), brightened.getARGB());
    EXPECT_EQ (fillAt (false, true), fillAt (false, false));
    EXPECT_EQ (fillAt (true, true), fillAt (true, false));

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (fillAt (false, false), onColour.getARGB());
}

TEST_F (WidgetTest, IOButtonDrawsItsText)
{
    MainComponent::IOButton button;
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setBounds (0, 0, 30, 30);

    juce::Image image (juce::Image::ARGB, 30, 30, true);
    juce::Graphics g (image);
    button.paintButton (g, false, false);

    EXPECT_GT (inkPixels (image), 15) << "no visible \"I/O\"";
}

TEST_F (WidgetTest, WhiteDropdownFontsFollowTheDefaultTypeface)
{
    WhiteDropdownLookAndFeel lookAndFeel;
    juce::ComboBox box;

    for (const auto& font : { lookAndFeel.getPopupMenuFont(), lookAndFeel.getComboBoxFont (box) })
    {
        EXPECT_EQ (font.getHeight(), 13.0f);
        EXPECT_EQ (resolvedName (font), "Orbitron");
        EXPECT_GT (inkPixels (renderText (font, "30ms")), 20);
    }
}

} // namespace
