#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A combo box that leaves the four arrow keys to its parents, so they keep switching the
    instrument's modes while the list has the keyboard focus. */
class NoArrowKeysComboBox final : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;
    bool keyPressed (const juce::KeyPress& key) override;
};
