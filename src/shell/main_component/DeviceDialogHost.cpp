// The I/O dialog that the I/O button opens.

#include "main_component/MainComponent.h"

#include "ui/MidiDeviceDialog.h"

void MainComponent::showMidiDeviceSelector()
{
    // Opening it takes the keys from the main window; whichever way it closes, they come back
    // without a click.
    deviceDialog = MidiDeviceDialog::open (instrument, getDeviceCatalogue(),
        [target = juce::Component::SafePointer<MainComponent> (this)] (int)
        {
            if (auto* component = target.getComponent())
                component->takeKeysBack();
        });
}

void MainComponent::closeDeviceDialog()
{
    // The dialog changes this component's instrument: it goes first.
    if (auto* dialog = deviceDialog.getComponent())
        delete dialog;
}
