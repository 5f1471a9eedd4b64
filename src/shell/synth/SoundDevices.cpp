#include "shell/synth/SoundDevices.h"

#include "synth/BuiltInSynthCatalogue.h"
#include "jack/JackAudioOutput.h"
#include "jack/JackDeviceCatalogue.h"
#include "jack/JackMidiClient.h"
#include "synth/SynthVoice.h"
#include "core/midi/CombinedDeviceCatalogue.h"
#include "shell/midi/JuceMidiDevices.h"
#include "core/midi/MirroringDeviceCatalogue.h"
#include "shell/synth/JuceAudioOutput.h"

#include <unistd.h>

namespace quill
{

namespace
{
    constexpr const char* ownPortName = "quillhorn1";
}

SoundDevices::SoundDevices (LogSink& log, JuceDeviceCatalogue& systemDevices, DeviceCatalogue& systemAndJackDevices,
                            std::shared_ptr<jack::JackMidiClient> jackClient, std::function<int()> voiceProgram,
                            bool modelledVoiceFirst)
{
    jackClient->enableAudioOutput();

    systemAudio = std::make_unique<JuceAudioOutput>();
    jackAudio = std::make_unique<jack::JackAudioOutput> (jackClient);

    // JACK first: where a JACK server runs, it owns the sound card.
    builtInSynth = std::make_unique<synth::BuiltInSynthCatalogue> (
        log, std::vector<AudioOutput*> { jackAudio.get(), systemAudio.get() },
        synth::defaultSoundFontCandidates(), std::move (voiceProgram),
        modelledVoiceFirst ? std::vector<synth::BuiltInVoice> { synth::BuiltInVoice::modelled, synth::BuiltInVoice::sampled }
                           : std::vector<synth::BuiltInVoice> { synth::BuiltInVoice::sampled, synth::BuiltInVoice::modelled });
    withBuiltInSynth = std::make_unique<CombinedDeviceCatalogue> (systemAndJackDevices, *builtInSynth);

   #if JUCE_LINUX
    // The program's own port in the ALSA sequencer, for any synthesizer or DAW to connect to.
    // Without a sequencer JUCE 7 would still make (and leak) a port object, so it is not asked.
    const bool hasSequencer = ::access ("/dev/snd/seq", R_OK | W_OK) == 0;

    if (auto port = hasSequencer ? juce::MidiOutput::createNewDevice (ownPortName) : nullptr)
    {
        systemDevices.hideDevice (port->getIdentifier().toStdString());
        ownPort = std::make_unique<JuceMidiOutputPort> (std::move (port));
        log.writeLine (std::string ("Own MIDI output port: ") + ownPortName + " (ALSA sequencer)");
    }
    else
    {
        log.writeLine ("Own MIDI output port: not available (no ALSA sequencer)");
    }
   #else
    juce::ignoreUnused (systemDevices, ownPortName);
   #endif

    // The JACK client's own output port carries everything too, whatever the chosen output.
    jackOwnPort = std::make_unique<jack::JackOwnOutputPort> (jackClient);

    mirrored = std::make_unique<MirroringDeviceCatalogue> (*withBuiltInSynth,
                                                           std::vector<MidiOutputPort*> { ownPort.get(), jackOwnPort.get() });
}

SoundDevices::~SoundDevices() = default;

DeviceCatalogue& SoundDevices::catalogue() noexcept
{
    return *mirrored;
}

void SoundDevices::setBreathResponse (bool on)
{
    builtInSynth->setBreathResponse (on);
}

} // namespace quill
