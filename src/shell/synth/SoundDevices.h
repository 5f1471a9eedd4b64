#pragma once

// Every MIDI output the instrument can play through, put together: the system's devices and the
// JACK ports of other programs, then the built-in synthesizer; and the program's own MIDI ports
// (the ALSA sequencer's and the JACK client's), which receive everything sent to whichever
// output is chosen.

#include "core/platform/DeviceCatalogue.h"
#include "core/platform/LogSink.h"

#include <functional>
#include <memory>

namespace quill
{
class CombinedDeviceCatalogue;
class JuceAudioOutput;
class JuceDeviceCatalogue;
class JuceMidiOutputPort;
class MirroringDeviceCatalogue;

namespace jack
{
class JackAudioOutput;
class JackMidiClient;
class JackOwnOutputPort;
}

namespace synth
{
class BuiltInSynthCatalogue;
}

class SoundDevices final
{
public:
    /** Must be made before the JACK client first opens (it gives the client its audio ports).
        voiceProgram is asked, on the message thread, which saxophone the built-in synthesizer
        plays. Both built-in voices are offered, the sampled one first unless modelledVoiceFirst. Everything given must outlive this object. */
    SoundDevices (LogSink& log, JuceDeviceCatalogue& systemDevices, DeviceCatalogue& systemAndJackDevices,
                  std::shared_ptr<jack::JackMidiClient> jackClient, std::function<int()> voiceProgram,
                  bool modelledVoiceFirst = false);
    ~SoundDevices();

    /** The system's and JACK's devices, then "Built-in Synth"; opened outputs also feed the
        program's own ports. */
    DeviceCatalogue& catalogue() noexcept;

    /** Whether the built-in voice shapes its loudness and brightness with the breath controller
        (controller 2). Message thread. */
    void setBreathResponse (bool on);

private:
    std::unique_ptr<JuceAudioOutput> systemAudio;
    std::unique_ptr<jack::JackAudioOutput> jackAudio;
    std::unique_ptr<synth::BuiltInSynthCatalogue> builtInSynth;
    std::unique_ptr<CombinedDeviceCatalogue> withBuiltInSynth;
    std::unique_ptr<JuceMidiOutputPort> ownPort;
    std::unique_ptr<jack::JackOwnOutputPort> jackOwnPort;
    std::unique_ptr<MirroringDeviceCatalogue> mirrored;
};

} // namespace quill
