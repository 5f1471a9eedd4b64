#include "shell/ui/NoArrowKeysComboBox.h"

bool NoArrowKeysComboBox::keyPressed (const juce::KeyPress& key)
{
    // Unhandled, the arrow keys travel on to the key listeners, where they switch bass row
    // and note hold instead of moving the selection.
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
        || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        return false;

    return juce::ComboBox::keyPressed (key);
}
