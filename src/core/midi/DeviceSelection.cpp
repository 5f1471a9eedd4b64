#include "core/InstrumentParts.h"
#include "core/breath/BreathGate.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace quill
{

namespace
{
    std::string lowerCase (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(),
                        [] (unsigned char c) { return (char) std::tolower (c); });
        return text;
    }

    bool containsAny (const std::string& text, std::initializer_list<const char*> words)
    {
        return std::any_of (words.begin(), words.end(),
                            [&] (const char* word) { return text.find (word) != std::string::npos; });
    }

    /** Inter-application buses and other software ports: never the player's pedal. The test is
        a plain substring test on the lower-cased name, so "maniac" counts as virtual too. */
    bool looksVirtual (const std::string& name)
    {
        return containsAny (lowerCase (name), { "iac", "virtual", "bus" });
    }

    /** Ports that pass on whatever reaches them and make no sound of their own: the ALSA
        sequencer's "Midi Through Port-0" and its kin. */
    bool isPassThrough (const std::string& name)
    {
        return lowerCase (name).find ("midi through") != std::string::npos;
    }

    /** Windows' own General MIDI synthesizer, which every Windows lists: it answers some 100 to
        150 ms late, far too late to play a wind instrument on. */
    bool isSlowSystemSynth (const std::string& name)
    {
        return lowerCase (name).find ("microsoft gs wavetable") != std::string::npos;
    }

    /** The ALSA sequencer's own system ports, which deliver timer ticks and client
        announcements, never music. Only the exact names count. */
    bool isSequencerSystemPort (const std::string& name)
    {
        return name == "Timer" || name == "Announce";
    }

    /** A port no pedal is ever found on, whatever the later passes would allow. */
    bool isNeverAPedal (const std::string& name)
    {
        return isSequencerSystemPort (name) || isPassThrough (name);
    }

    bool looksLikePedal (const std::string& name)
    {
        return containsAny (lowerCase (name), { "expression", "pedal", "foot", "controller" });
    }

    void logDeviceList (Instrument& instrument, const std::string& header, const std::vector<MidiDeviceInfo>& devices)
    {
        instrument.notice (line (header));

        for (std::size_t i = 0; i < devices.size(); ++i)
            instrument.notice (line (i, ": ", devices[i].name));
    }

    /** The IAC search of start-up: true when an IAC device was connected. A device that returns
        nothing or throws does not end the search. */
    bool searchAndConnectIac (Instrument& instrument, DeviceCatalogue& catalogue, const std::vector<MidiDeviceInfo>& devices)
    {
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            const auto& device = devices[i];
            instrument.notice (line ("Device ", i, ": \"", device.name, "\" ID: ", device.identifier));

            if (device.name.find ("IAC") == std::string::npos)
                continue;

            instrument.notice (line ("FOUND IAC DRIVER: ", device.name));
            instrument.notice ("Attempting direct connection to IAC Driver...");

            try
            {
                if (instrument.connectIacOutput (catalogue, device.identifier))
                {
                    instrument.notice ("SUCCESS! Connected to IAC Driver");
                    return true;
                }

                instrument.notice ("FAILED: openDevice returned null");
            }
            catch (const std::exception& e)
            {
                instrument.notice (line ("EXCEPTION: ", e.what()));
            }
        }

        return false;
    }

    /** The output start-up falls back to when no IAC device connected: the first one that is
        neither a pass-through port nor Windows' slow system synthesizer (each one passed over gets
        a line), else that synthesizer, else the first listed one. */
    const MidiDeviceInfo& chooseFallbackOutput (Instrument& instrument, const std::vector<MidiDeviceInfo>& devices)
    {
        const MidiDeviceInfo* slowSynth = nullptr;

        for (const auto& device : devices)
        {
            if (isSlowSystemSynth (device.name))
            {
                instrument.notice (line ("Skipping slow system synthesizer: ", device.name));

                if (slowSynth == nullptr)
                    slowSynth = &device;

                continue;
            }

            if (! isPassThrough (device.name))
                return device;

            instrument.notice (line ("Skipping pass-through MIDI device: ", device.name));
        }

        if (slowSynth != nullptr)
        {
            instrument.notice (line ("Notice: Using slow system synthesizer as last resort: ", slowSynth->name));
            return *slowSynth;
        }

        instrument.notice (line ("Notice: Using pass-through MIDI device as last resort: ", devices.front().name));
        return devices.front();
    }

    void openFallbackOutput (Instrument& instrument, DeviceCatalogue& catalogue, const MidiDeviceInfo& device)
    {
        try
        {
            auto opened = catalogue.openOutput (device.identifier);

            if (opened != nullptr)
            {
                own::devices (instrument).useOutput (std::move (opened));
                instrument.notice (line ("MIDI Output Device Opened: ", device.name));
                return;
            }

            instrument.notice ("WARNING: Failed to open MIDI output device.");
        }
        catch (const std::exception&)
        {
            instrument.notice ("ERROR: Exception opening MIDI output device.");
        }

        instrument.notice ("Use the I/O button to select a device.");
    }

    /** The pedal search: a named pedal first (virtual ports skipped with a line), then any
        non-virtual device, then the first device of all. The sequencer's system ports and
        pass-through ports are never chosen. Returns nullptr when nothing is left to choose. */
    const MidiDeviceInfo* choosePedalInput (Instrument& instrument, const std::vector<MidiDeviceInfo>& devices)
    {
        for (const auto& device : devices)
        {
            if (isSequencerSystemPort (device.name))
            {
                instrument.notice (line ("Skipping system MIDI port: ", device.name));
                continue;
            }

            if (isPassThrough (device.name))
            {
                instrument.notice (line ("Skipping pass-through MIDI device: ", device.name));
                continue;
            }

            if (looksVirtual (device.name))
            {
                instrument.notice (line ("Skipping virtual MIDI device: ", device.name));
                continue;
            }

            if (looksLikePedal (device.name))
            {
                instrument.notice (line ("Found likely expression pedal: ", device.name));
                return &device;
            }
        }

        for (const auto& device : devices)
        {
            if (! isNeverAPedal (device.name) && ! looksVirtual (device.name))
            {
                instrument.notice (line ("Using non-virtual MIDI device: ", device.name));
                return &device;
            }
        }

        for (const auto& device : devices)
        {
            if (! isNeverAPedal (device.name))
            {
                instrument.notice (line ("Notice: Using virtual MIDI device as last resort: ", device.name));
                return &device;
            }
        }

        return nullptr;
    }
}

//==============================================================================
void Instrument::selectOutputAtStartup (DeviceCatalogue& catalogue)
{
    const auto outputs = catalogue.listOutputs();
    logDeviceList (*this, "Available MIDI Output Devices:", outputs);

    if (outputs.empty())
    {
        notice ("WARNING: No MIDI output devices found!");
        notice ("Use the I/O button to select a device once connected.");
        return;
    }

    notice ("");
    notice ("=== MIDI AUTO-CONNECTION DIAGNOSTICS ===");
    notice ("Searching for IAC Driver specifically...");

    const bool connected = searchAndConnectIac (*this, catalogue, outputs);

    notice (line ("Auto-selection result: ", (connected ? "CONNECTED" : "FAILED")));
    notice ("=== END DIAGNOSTICS ===");
    notice ("");

    if (! connected)
        openFallbackOutput (*this, catalogue, chooseFallbackOutput (*this, outputs));
}

void Instrument::selectInputAtStartup (DeviceCatalogue& catalogue)
{
    const auto inputs = catalogue.listInputs();
    logDeviceList (*this, "Available MIDI Input Devices:", inputs);

    if (inputs.empty())
    {
        notice ("No MIDI input devices found");
        return;
    }

    const auto* chosen = choosePedalInput (*this, inputs);

    if (chosen == nullptr)
    {
        notice ("No usable MIDI input device found");
        return;
    }

    // A pedal that cannot be opened must not stop the instrument from starting: the failure is
    // logged and the player can pick another input in the device dialog.
    try
    {
        devicesState.useInput (catalogue.openInput (chosen->identifier));
    }
    catch (const std::exception& e)
    {
        devicesState.closeInput();
        notice (line ("EXCEPTION: ", e.what()));
    }

    if (devices.input() != nullptr)
    {
        devices.input()->start();
        notice (line ("MIDI Input initialized: ", devices.input()->getName()));
    }
    else
    {
        notice ("ERROR: Could not open MIDI input device");
    }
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
    devicesState.fillSecondSlot (catalogue.openOutput (identifier));

    if (devices.secondOutputSlot() == nullptr)
        return false;

    devicesState.promoteSecondSlot();
    return true;
}

std::string Instrument::openOutputIdentifier() const
{
    return devices.output() != nullptr ? devices.output()->getIdentifier() : std::string();
}

std::string Instrument::openInputIdentifier() const
{
    return devices.input() != nullptr ? devices.input()->getIdentifier() : std::string();
}


//==============================================================================
// Devices that go and come back

namespace
{
    bool listsIdentifier (const std::vector<MidiDeviceInfo>& devices, const std::string& identifier)
    {
        return std::any_of (devices.begin(), devices.end(),
                            [&] (const MidiDeviceInfo& d) { return d.identifier == identifier; });
    }

    const MidiDeviceInfo* findByName (const std::vector<MidiDeviceInfo>& devices, const std::string& name)
    {
        const auto found = std::find_if (devices.begin(), devices.end(),
                                         [&] (const MidiDeviceInfo& d) { return d.name == name; });
        return found != devices.end() ? &*found : nullptr;
    }

    template <typename Port>
    bool isGone (const Port* port, const std::vector<MidiDeviceInfo>& listed)
    {
        return port != nullptr && (! port->stillThere() || ! listsIdentifier (listed, port->getIdentifier()));
    }
}

namespace
{
    /** The output whose device has gone is closed and logged as lost, and what sounded on it
        is treated as ended; a lost output listed again under its name is reopened. */
    void followOutputList (Instrument& in, DeviceCatalogue& catalogue)
    {
        const auto outputs = catalogue.listOutputs();

        if (isGone (in.devices.output(), outputs))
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

        if (in.devices.output() == nullptr && in.devices.outputLost())
        {
            if (const auto* device = findByName (outputs, in.devices.wantedOutputName()))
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
    }

    /** The same for the input: a gone input is closed, a lost one listed again reopened. */
    void followInputList (Instrument& in, DeviceCatalogue& catalogue)
    {
        const auto inputs = catalogue.listInputs();

        if (isGone (in.devices.input(), inputs))
        {
            const auto name = in.devices.input()->getName();
            in.devices.input()->stop();
            own::devices (in).loseInput();
            in.notice ("MIDI input lost: " + name);
            breath::midiInputGone (in);
        }

        if (in.devices.input() == nullptr && in.devices.inputLost())
        {
            if (const auto* device = findByName (inputs, in.devices.wantedInputName()))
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
}

void Instrument::devicesChanged (DeviceCatalogue& catalogue)
{
    const HostEntry entry (*this);
    followOutputList (*this, catalogue);
    followInputList (*this, catalogue);
}

} // namespace quill
