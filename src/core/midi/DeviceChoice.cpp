#include "core/midi/DeviceChoice.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace quill::deviceChoice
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

    void logDeviceList (LogSink& log, const std::string& header, const std::vector<MidiDeviceInfo>& devices)
    {
        log.writeLine (header);

        for (std::size_t i = 0; i < devices.size(); ++i)
            log.writeLine (line (i, ": ", devices[i].name));
    }

    /** The IAC search of start-up: true when an IAC device was connected. A device that returns
        nothing or throws does not end the search. */
    bool searchAndConnectIac (MidiDevices& open, DeviceCatalogue& catalogue, LogSink& log, const std::vector<MidiDeviceInfo>& devices)
    {
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            const auto& device = devices[i];
            log.writeLine (line ("Device ", i, ": \"", device.name, "\" ID: ", device.identifier));

            if (device.name.find ("IAC") == std::string::npos)
                continue;

            log.writeLine (line ("FOUND IAC DRIVER: ", device.name));
            log.writeLine ("Attempting direct connection to IAC Driver...");

            try
            {
                if (connectIac (open, catalogue, device.identifier))
                {
                    log.writeLine ("SUCCESS! Connected to IAC Driver");
                    return true;
                }

                log.writeLine ("FAILED: openDevice returned null");
            }
            catch (const std::exception& e)
            {
                log.writeLine (line ("EXCEPTION: ", e.what()));
            }
        }

        return false;
    }

    /** The output start-up falls back to when no IAC device connected: the first one that is
        neither a pass-through port nor Windows' slow system synthesizer (each one passed over gets
        a line), else that synthesizer, else the first listed one. */
    const MidiDeviceInfo& chooseFallbackOutput (LogSink& log, const std::vector<MidiDeviceInfo>& devices)
    {
        const MidiDeviceInfo* slowSynth = nullptr;

        for (const auto& device : devices)
        {
            if (isSlowSystemSynth (device.name))
            {
                log.writeLine (line ("Skipping slow system synthesizer: ", device.name));

                if (slowSynth == nullptr)
                    slowSynth = &device;

                continue;
            }

            if (! isPassThrough (device.name))
                return device;

            log.writeLine (line ("Skipping pass-through MIDI device: ", device.name));
        }

        if (slowSynth != nullptr)
        {
            log.writeLine (line ("Notice: Using slow system synthesizer as last resort: ", slowSynth->name));
            return *slowSynth;
        }

        log.writeLine (line ("Notice: Using pass-through MIDI device as last resort: ", devices.front().name));
        return devices.front();
    }

    void openFallbackOutput (MidiDevices& open, DeviceCatalogue& catalogue, LogSink& log, const MidiDeviceInfo& device)
    {
        try
        {
            auto opened = catalogue.openOutput (device.identifier);

            if (opened != nullptr)
            {
                open.useOutput (std::move (opened));
                log.writeLine (line ("MIDI Output Device Opened: ", device.name));
                return;
            }

            log.writeLine ("WARNING: Failed to open MIDI output device.");
        }
        catch (const std::exception&)
        {
            log.writeLine ("ERROR: Exception opening MIDI output device.");
        }

        log.writeLine ("Use the I/O button to select a device.");
    }

    /** The pedal search: a named pedal first (virtual ports skipped with a line), then any
        non-virtual device, then the first device of all. The sequencer's system ports and
        pass-through ports are never chosen. Returns nullptr when nothing is left to choose. */
    const MidiDeviceInfo* choosePedalInput (LogSink& log, const std::vector<MidiDeviceInfo>& devices)
    {
        for (const auto& device : devices)
        {
            if (isSequencerSystemPort (device.name))
            {
                log.writeLine (line ("Skipping system MIDI port: ", device.name));
                continue;
            }

            if (isPassThrough (device.name))
            {
                log.writeLine (line ("Skipping pass-through MIDI device: ", device.name));
                continue;
            }

            if (looksVirtual (device.name))
            {
                log.writeLine (line ("Skipping virtual MIDI device: ", device.name));
                continue;
            }

            if (looksLikePedal (device.name))
            {
                log.writeLine (line ("Found likely expression pedal: ", device.name));
                return &device;
            }
        }

        for (const auto& device : devices)
        {
            if (! isNeverAPedal (device.name) && ! looksVirtual (device.name))
            {
                log.writeLine (line ("Using non-virtual MIDI device: ", device.name));
                return &device;
            }
        }

        for (const auto& device : devices)
        {
            if (! isNeverAPedal (device.name))
            {
                log.writeLine (line ("Notice: Using virtual MIDI device as last resort: ", device.name));
                return &device;
            }
        }

        return nullptr;
    }
}

bool connectIac (MidiDevices& open, DeviceCatalogue& catalogue, const std::string& identifier)
{
    open.fillSecondSlot (catalogue.openOutput (identifier));

    if (open.secondOutputSlot() == nullptr)
        return false;

    open.promoteSecondSlot();
    return true;
}

void openOutputAtStartup (MidiDevices& open, DeviceCatalogue& catalogue, LogSink& log)
{
    const auto outputs = catalogue.listOutputs();
    logDeviceList (log, "Available MIDI Output Devices:", outputs);

    if (outputs.empty())
    {
        log.writeLine ("WARNING: No MIDI output devices found!");
        log.writeLine ("Use the I/O button to select a device once connected.");
        return;
    }

    log.writeLine ("");
    log.writeLine ("=== MIDI AUTO-CONNECTION DIAGNOSTICS ===");
    log.writeLine ("Searching for IAC Driver specifically...");

    const bool connected = searchAndConnectIac (open, catalogue, log, outputs);

    log.writeLine (line ("Auto-selection result: ", (connected ? "CONNECTED" : "FAILED")));
    log.writeLine ("=== END DIAGNOSTICS ===");
    log.writeLine ("");

    if (! connected)
        openFallbackOutput (open, catalogue, log, chooseFallbackOutput (log, outputs));
}

void openInputAtStartup (MidiDevices& open, DeviceCatalogue& catalogue, LogSink& log)
{
    const auto inputs = catalogue.listInputs();
    logDeviceList (log, "Available MIDI Input Devices:", inputs);

    if (inputs.empty())
    {
        log.writeLine ("No MIDI input devices found");
        return;
    }

    const auto* chosen = choosePedalInput (log, inputs);

    if (chosen == nullptr)
    {
        log.writeLine ("No usable MIDI input device found");
        return;
    }

    // A pedal that cannot be opened must not stop the instrument from starting: the failure is
    // logged and the player can pick another input in the device dialog.
    try
    {
        open.useInput (catalogue.openInput (chosen->identifier));
    }
    catch (const std::exception& e)
    {
        open.closeInput();
        log.writeLine (line ("EXCEPTION: ", e.what()));
    }

    if (open.input() != nullptr)
    {
        open.input()->start();
        log.writeLine (line ("MIDI Input initialized: ", open.input()->getName()));
    }
    else
    {
        log.writeLine ("ERROR: Could not open MIDI input device");
    }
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

bool outputGone (const MidiDevices& open, const std::vector<MidiDeviceInfo>& listed)
{
    return isGone (open.output(), listed);
}

bool inputGone (const MidiDevices& open, const std::vector<MidiDeviceInfo>& listed)
{
    return isGone (open.input(), listed);
}

const MidiDeviceInfo* lostOutputListedAgain (const MidiDevices& open, const std::vector<MidiDeviceInfo>& listed)
{
    return open.output() == nullptr && open.outputLost() ? findByName (listed, open.wantedOutputName()) : nullptr;
}

const MidiDeviceInfo* lostInputListedAgain (const MidiDevices& open, const std::vector<MidiDeviceInfo>& listed)
{
    return open.input() == nullptr && open.inputLost() ? findByName (listed, open.wantedInputName()) : nullptr;
}

} // namespace quill::deviceChoice
