#include "shell/ui/WhiteDropdownLookAndFeel.h"

WhiteDropdownLookAndFeel::WhiteDropdownLookAndFeel()
{
    const juce::Colour lightGrey (0xffd3d3d3);

    setColour (juce::ComboBox::backgroundColourId, juce::Colours::white);
    setColour (juce::ComboBox::textColourId, juce::Colours::black);
    setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
    setColour (juce::ComboBox::outlineColourId, lightGrey);
    setColour (juce::ComboBox::buttonColourId, juce::Colours::white);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, lightGrey);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
    setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
    setColour (juce::TextButton::textColourOnId, juce::Colours::black);
}

// Both fonts are built from a height alone, so they follow the default sans-serif typeface.
juce::Font WhiteDropdownLookAndFeel::getPopupMenuFont()
{
    return juce::Font (13.0f);
}

juce::Font WhiteDropdownLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (13.0f);
}
