// The one piece of MainComponent that runs on the MIDI thread.

#include "main_component/MainComponent.h"

#include "midi/ExpressionInput.h"

void MainComponent::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Reads only the message; the value travels by copy, with a weak reference that is empty
    // once the component has gone.
    const auto value = quill::expressionValueFrom (message.getRawData(), (size_t) message.getRawDataSize());

    if (! value.has_value())
        return;

    juce::MessageManager::callAsync ([target = weakThis, pedalValue = *value]
    {
        if (auto* component = target.get())
            component->instrument.onExpressionPedalValue (pedalValue);
    });
}
