#pragma once

#include "synth/ModelledEngine.h"
#include "synth/RenderSlot.h"
#include "synth/SynthEngine.h"

#include "core/platform/AudioOutput.h"
#include "core/platform/DeviceCatalogue.h"
#include "core/platform/LogSink.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quill::synth
{

/** The built-in voices: FluidSynth's General MIDI saxophone, and the modelled reed. */
enum class BuiltInVoice { sampled, modelled };

/** The built-in synthesizer as a MIDI output device, "Built-in Synth", and nothing else: no
    inputs. It is listed while FluidSynth's library loads, a sound font is found and one of the
    audio outputs can play; once open, for as long as the audio output it started still plays.

    With the modelled voice offered too, that is a second device, "Built-in Synth: saxophone
    (modelled)". The voices are listed in the order offered, so the first is the one start-up
    picks. Offered first, the modelled voice is listed wherever an audio output can play (it
    needs no sound font); offered after the sampled one, only beside it. It opens like the
    sampled one but loads no sound font, and gets the messages as they are (it plays any
    channel; program changes mean nothing to it).

    Opening it starts the first available audio output (in the order given), loads the sound
    font for its sample rate (kept for the next opening at the same rate) and hands the engine
    to the output's audio thread. Messages sent to the opened device go to the engine's queue
    stamped with the time they were sent; before each one, the saxophone the transposition
    asks for (voiceProgram) is selected on channel 1 if it is not already. Closing the device
    takes the engine away from the audio thread and stops the output. One device is open at
    most; the catalogue, the log and the audio outputs must outlive it. */
class BuiltInSynthCatalogue final : public DeviceCatalogue
{
public:
    static constexpr const char* deviceName = "Built-in Synth";
    static constexpr const char* deviceIdentifier = "builtin:synth";
    static constexpr const char* modelledDeviceName = "Built-in Synth: saxophone (modelled)";
    static constexpr const char* modelledDeviceIdentifier = "builtin:synth:modelled";

    /** What the player sees for each voice where the voices are chosen (the I/O dialog). */
    static constexpr const char* sampledVoiceLabel = "Built-in Synth: saxophone (sampled)";

    BuiltInSynthCatalogue (LogSink& log,
                           std::vector<AudioOutput*> audioOutputs,
                           std::vector<std::string> soundFontCandidates,
                           std::function<int()> voiceProgram,
                           std::vector<BuiltInVoice> offeredVoices = { BuiltInVoice::sampled });
    ~BuiltInSynthCatalogue() override;

    std::vector<MidiDeviceInfo> listOutputs() override;
    std::vector<MidiDeviceInfo> listInputs() override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const std::string& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const std::string&) override { return nullptr; }

    /** Message thread. Whether the voice answers controller 2, breath, with its loudness and
        brightness (see SynthEngine::setBreathResponse); off at first. The choice holds for
        every opening. While the device is open it applies to the notes that start after it:
        the engine leaves the audio thread for the moment of the change, which may leave one
        block silent. False when FluidSynth could not make the change (the response is off). */
    bool setBreathResponse (bool on);

    /** The sound font that would be loaded now, or empty. */
    std::string soundFontPath() const;

    /** The engine while the device is open (for tests; nullptr otherwise). */
    SynthEngine* openEngine() const noexcept;

    /** The modelled voice's engine while its device is open (for tests; nullptr otherwise). */
    ModelledEngine* openModelledEngine() const noexcept;

private:
    struct State;
    class Port;

    std::shared_ptr<State> state;
};

} // namespace quill::synth
