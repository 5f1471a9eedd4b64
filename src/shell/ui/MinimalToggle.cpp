#include "shell/ui/MinimalToggle.h"

#include <cmath>

float MinimalToggle::textHeightFor (const juce::String& text, int buttonWidth)
{
    const juce::Font regular (15.0f);
    const auto textWidth = (int) std::ceil (regular.getStringWidthFloat (text));
    return textWidth > buttonWidth - 31 ? 14.0f : 15.0f;
}

void MinimalToggle::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto boxY = (height - 14) / 2;

    g.fillAll (juce::Colours::transparentBlack);

    g.setColour (juce::Colour (0xffdcdcdc));
    g.drawRoundedRectangle (juce::Rectangle<float> (10.0f, (float) boxY, 14.0f, 14.0f), 2.0f, 0.8f);

    if (getToggleState())
    {
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (juce::Rectangle<float> (12.0f, (float) (boxY + 2), 10.0f, 10.0f), 1.0f);
    }

    const auto buttonText = getButtonText();
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (textHeightFor (buttonText, width)));
    g.drawText (buttonText, juce::Rectangle<int> (29, 0, juce::jmax (0, width - 31), height),
                juce::Justification::centredLeft, true);
}
