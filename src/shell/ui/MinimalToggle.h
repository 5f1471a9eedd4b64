#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A switch drawn as a small outlined box with a filled square when on, and its text beside it. */
class MinimalToggle final : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;
    void paint (juce::Graphics& g) override;
};
