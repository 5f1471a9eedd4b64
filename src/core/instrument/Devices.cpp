// The instrument's devices: start-up's choice, the player's choice in the device dialog, and
// devices that go and come back, composed with what sounds on them.

#include "core/InstrumentParts.h"
#include "core/instrument/Breath.h"
#include "core/midi/DeviceChoice.h"

#include <exception>

namespace quill
{

void Instrument::selectOutputAtStartup (DeviceCatalogue& catalogue)
{
    deviceChoice::openOutputAtStartup (devicesState, catalogue, logSink);
}

void Instrument::selectInputAtStartup (DeviceCatalogue& catalogue)
{
    deviceChoice::openInputAtStartup (devicesState, catalogue, logSink);
}

void Instrument::replaceOutput (DeviceCatalogue& catalogue, const std::string& identifier)
{
    const HostEntry entry (*this);
    silenceEverything (SilenceReason::outputReplaced);

    // The old device is closed before the new one is opened, so a failed open leaves none.
    devicesState.closeOutput();
    panel.repaint(); // the output line changes, whatever the open below does
    devicesState.useOutput (catalogue.openOutput (identifier));
    wakeScheduler();
}

void Instrument::replaceInput (DeviceCatalogue& catalogue, const std::string& identifier)
{
    const HostEntry entry (*this);
    if (devices.input() != nullptr)
    {
        devices.input()->stop();
        devicesState.closeInput();
        breath::midiInputGone (*this);
    }

    devicesState.useInput (catalogue.openInput (identifier));

    if (devices.input() != nullptr)
        devices.input()->start();
}

bool Instrument::connectIacOutput (DeviceCatalogue& catalogue, const std::string& identifier)
{
    const HostEntry entry (*this);
    return deviceChoice::connectIac (devicesState, catalogue, identifier);
}

std::string Instrument::openOutputIdentifier() const
{
    return devices.output() != nullptr ? devices.output()->getIdentifier() : std::string();
}

std::string Instrument::openInputIdentifier() const
{
    return devices.input() != nullptr ? devices.input()->getIdentifier() : std::string();
}

namespace
{
    /** The output whose device has gone is closed and logged as lost, and what sounded on it
        is treated as ended; a lost output listed again under its name is reopened. */
    void followOutputList (Instrument& in, DeviceCatalogue& catalogue)
    {
        const auto outputs = catalogue.listOutputs();

        if (deviceChoice::outputGone (in.devices, outputs))
        {
            const auto name = in.devices.output()->getName();
            in.notice ("MIDI output lost: " + name);

            // The endings go out through the port while it is still open: they reach nobody on
            // the device that went, but the program's own port, which mirrors every output, has
            // seen the notes start and must see them end. Nothing sounds any more as far as the
            // instrument knows, and nothing waits to be sent.
            in.silenceEverything (SilenceReason::outputGone);
            own::devices (in).loseOutput();
            in.panel.repaint();
        }

        if (const auto* device = deviceChoice::lostOutputListedAgain (in.devices, outputs))
        {
            try
            {
                // Whatever the instrument meant to sound while the device was away was never
                // heard: it is forgotten, so only what is played from now on reaches the device.
                in.silenceEverything (SilenceReason::outputGone);
                auto opened = catalogue.openOutput (device->identifier);

                if (opened != nullptr)
                {
                    own::devices (in).useOutput (std::move (opened));
                    in.notice ("MIDI output back: " + device->name);
                    in.panel.repaint();
                    in.wakeScheduler();
                }
            }
            catch (const std::exception& e)
            {
                in.notice (line ("EXCEPTION: ", e.what()));
            }
        }
    }

    /** The same for the input: a gone input is closed, a lost one listed again reopened. */
    void followInputList (Instrument& in, DeviceCatalogue& catalogue)
    {
        const auto inputs = catalogue.listInputs();

        if (deviceChoice::inputGone (in.devices, inputs))
        {
            const auto name = in.devices.input()->getName();
            in.devices.input()->stop();
            own::devices (in).loseInput();
            in.notice ("MIDI input lost: " + name);
            breath::midiInputGone (in);
        }

        if (const auto* device = deviceChoice::lostInputListedAgain (in.devices, inputs))
        {
            try
            {
                auto opened = catalogue.openInput (device->identifier);

                if (opened != nullptr)
                {
                    own::devices (in).useInput (std::move (opened));
                    in.devices.input()->start();
                    in.notice ("MIDI input back: " + device->name);
                }
            }
            catch (const std::exception& e)
            {
                in.notice (line ("EXCEPTION: ", e.what()));
            }
        }
    }
}

void Instrument::devicesChanged (DeviceCatalogue& catalogue)
{
    const HostEntry entry (*this);
    followOutputList (*this, catalogue);
    followInputList (*this, catalogue);
}

} // namespace quill
