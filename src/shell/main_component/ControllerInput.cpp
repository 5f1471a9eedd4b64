// The one piece of MainComponent that runs on a MIDI thread: JUCE's MIDI input thread, or JACK's
// process thread for a pedal or breath controller connected through JACK.

#include "shell/main_component/MainComponent.h"

#include "core/breath/BreathLevelMailbox.h"
#include "core/midi/ExpressionInput.h"

void MainComponent::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    postControllerValues (weakThis, breathMailbox, message.getRawData(), (size_t) message.getRawDataSize());
}

void MainComponent::postControllerValues (const juce::WeakReference<MainComponent>& target,
                                          const std::shared_ptr<quill::BreathLevelMailbox>& breathMailbox,
                                          const std::uint8_t* data, std::size_t size)
{
    // Reads only the message; the value travels by copy, with a weak reference that is empty
    // once the component has gone.
    if (const auto value = quill::expressionValueFrom (data, size))
    {
        juce::MessageManager::callAsync ([target, pedalValue = *value]
        {
            if (auto* component = target.get())
                component->instrument.onExpressionPedalValue (pedalValue);
        });
        return;
    }

    if (const auto breath = quill::breathValueFrom (data, size); breath.has_value() && breathMailbox->post (*breath))
    {
        juce::MessageManager::callAsync ([target]
        {
            if (auto* component = target.get())
                component->instrument.breathPipeline().controllerValuesWaiting();
        });
    }
}
