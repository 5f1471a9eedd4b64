#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A switch drawn as a small outlined box with a filled square when on, and its text beside it. */
class MinimalToggle final : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;
    void paint (juce::Graphics& g) override;

    /** The text height paint uses: 15, or 14 when the text at 15 is wider than the space
        beside the box (the button width less 31 pixels). */
    static float textHeightFor (const juce::String& text, int buttonWidth);
};
