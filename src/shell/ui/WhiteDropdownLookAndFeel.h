#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** White drop-down lists with black text, for the panel's combo boxes and the device dialog. */
class WhiteDropdownLookAndFeel : public juce::LookAndFeel_V4
{
public:
    WhiteDropdownLookAndFeel();
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
};
