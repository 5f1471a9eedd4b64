#include "shell/main_component/MainComponent.h"

void MainComponent::IOButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto area = getLocalBounds().toFloat();
    constexpr float cornerSize = 4.0f;

    g.setColour (findColour (getToggleState() ? juce::TextButton::buttonOnColourId
                                              : juce::TextButton::buttonColourId, false));
    g.fillRoundedRectangle (area, cornerSize);

    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (findColour (juce::TextButton::buttonOnColourId, false).brighter (0.2f));
        g.fillRoundedRectangle (area, cornerSize);
    }

    g.setColour (findColour (juce::TextButton::textColourOffId, false));
    g.setFont (juce::Font (11.0f));
    g.drawText ("I/O", area, juce::Justification::centred, true);
}
