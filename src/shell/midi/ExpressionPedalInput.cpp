// The one piece of MainComponent that runs on a MIDI thread: JUCE's MIDI input thread, or JACK's
// process thread for a pedal connected through JACK.

#include "main_component/MainComponent.h"

#include "midi/ExpressionInput.h"

void MainComponent::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    postExpressionValue (weakThis, message.getRawData(), (size_t) message.getRawDataSize());
}

void MainComponent::postExpressionValue (const juce::WeakReference<MainComponent>& target,
                                         const std::uint8_t* data, std::size_t size)
{
    // Reads only the message; the value travels by copy, with a weak reference that is empty
    // once the component has gone.
    const auto value = quill::expressionValueFrom (data, size);

    if (! value.has_value())
        return;

    juce::MessageManager::callAsync ([target, pedalValue = *value]
    {
        if (auto* component = target.get())
            component->instrument.onExpressionPedalValue (pedalValue);
    });
}
