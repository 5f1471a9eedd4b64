// The I/O dialog that the I/O button opens.

#include "shell/main_component/MainComponent.h"

#include "shell/input/BreathInput.h"
#include "shell/input/KeyStatePoll.h"
#include "shell/ui/FingeringChartWindow.h"
#include "shell/ui/MidiDeviceDialog.h"

void MainComponent::showMidiDeviceSelector()
{
    // Opening it takes the keys from the main window; whichever way it closes, they come back
    // without a click.
    MidiDeviceDialog::BreathChoice breath;
    breath.source = breathInput->source();
    breath.sensitivity = breathInput->microphoneSensitivity();
    breath.alsoExpression = instrument.settings.breathAlsoSendsExpression;
    breath.apply = [this] (const MidiDeviceDialog::BreathChoice& chosen)
    {
        breathInput->setMicrophoneSensitivity (chosen.sensitivity);
        instrument.settings.breathAlsoSendsExpression = chosen.alsoExpression;
        breathInput->setSource (chosen.source);
    };

    // The keys as the command line or an earlier Save set them; a change shows in the chart,
    // which is drawn again for it.
    MidiDeviceDialog::KeysChoice keys;
    keys.reading = KeyStatePoll::reading();
    keys.apply = [this] (KeyReading chosen)
    {
        if (chosen == KeyStatePoll::reading())
            return;

        KeyStatePoll::setReading (chosen);
        logSink.writeLine ("Dialog: " + keyReadingLine (chosen));

        // An open chart closes and opens again, drawn with the keys read the new way.
        if (getFingeringChart() != nullptr && getFingeringChart()->isVisible())
        {
            toggleFingeringChart();
            toggleFingeringChart();
        }
    };

    deviceDialog = MidiDeviceDialog::open (instrument, getDeviceCatalogue(),
        [target = juce::Component::SafePointer<MainComponent> (this), mapBefore = &instrument.fingeringMap()] (int)
        {
            if (auto* component = target.getComponent())
            {
                // An open chart shows the map it was made for: a new map gets a new chart.
                if (&component->instrument.fingeringMap() != mapBefore && component->getFingeringChart() != nullptr
                    && component->getFingeringChart()->isVisible())
                {
                    component->toggleFingeringChart();
                    component->toggleFingeringChart();
                }

                component->takeKeysBack();
            }
        },
        std::move (breath), std::move (keys));
}

void MainComponent::closeDeviceDialog()
{
    // The dialog changes this component's instrument: it goes first.
    if (auto* dialog = deviceDialog.getComponent())
        delete dialog;
}
