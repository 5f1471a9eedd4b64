#include "synth/BuiltInSynthCatalogue.h"

#include "synth/SynthVoice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace quill::synth
{

namespace
{
    std::string milliseconds (double frames, double sampleRate)
    {
        const auto tenths = std::lround (frames * 10000.0 / sampleRate);
        return std::to_string (tenths / 10) + "." + std::to_string (tenths % 10) + " ms";
    }

    void logPlaying (LogSink& log, const std::string& outputName, const AudioFormat& format, const std::string& voice)
    {
        log.writeLine ("Built-in Synth: " + voice + "playing through " + outputName + " (" + format.device + "), "
                       + std::to_string (std::lround (format.sampleRate)) + " Hz, "
                       + std::to_string (format.bufferFrames) + " frames per block ("
                       + milliseconds (format.bufferFrames, format.sampleRate) + "), output latency "
                       + (format.latencyFrames > 0 ? milliseconds (format.latencyFrames, format.sampleRate) : std::string ("unknown")));
    }
}

struct BuiltInSynthCatalogue::State
{
    State (LogSink& l, std::vector<AudioOutput*> outputs, std::vector<std::string> candidates, std::function<int()> program,
           std::vector<BuiltInVoice> voices)
        : log (l), audioOutputs (std::move (outputs)), soundFontCandidates (std::move (candidates)), voiceProgram (std::move (program)),
          offeredVoices (std::move (voices))
    {
    }

    bool canPlay() const
    {
        bool any = false;
        for (auto* output : audioOutputs)
            any = any || output->isAvailable();
        return any;
    }

    /** The modelled voice says once, off the audio thread, that it had to be reset. */
    void reportInstability()
    {
        if (modelled != nullptr && modelled->takeInstability())
            log.writeLine ("Built-in Synth: the modelled voice gave a sample that was not a finite number; it was put back to rest");
    }

    std::optional<std::string> findFont()
    {
        std::string whyNot;

        if (! SynthEngine::libraryIsAvailable (whyNot))
        {
            if (! missingLibraryReported)
                log.writeLine ("Built-in Synth: FluidSynth's library cannot be used (" + whyNot
                               + "); install libfluidsynth3 to hear the instrument without another synthesizer");

            missingLibraryReported = true;
            return std::nullopt;
        }

        auto found = findSoundFont (soundFontCandidates, isReadableFile);

        // Said once, not at every listing: the device is simply not offered.
        if (! found.has_value() && ! missingFontReported)
        {
            std::string looked;
            for (const auto& path : soundFontCandidates)
                looked += (looked.empty() ? "" : ", ") + path;

            log.writeLine ("Built-in Synth: no General MIDI sound font found (looked for " + looked
                           + "); install timgm6mb-soundfont to hear the instrument without another synthesizer");
            missingFontReported = true;
        }

        return found;
    }

    LogSink& log;
    const std::vector<AudioOutput*> audioOutputs;
    const std::vector<std::string> soundFontCandidates;
    const std::function<int()> voiceProgram;
    const std::vector<BuiltInVoice> offeredVoices;

    bool missingFontReported = false, missingLibraryReported = false;
    bool breathResponse = false;
    std::unique_ptr<SynthEngine> engine;
    std::string engineFont;
    RenderSlot slot;
    std::unique_ptr<ModelledEngine> modelled;
    ModelledRenderSlot modelledSlot;
    AudioOutput* runningOutput = nullptr;
    bool deviceOpen = false;
    BuiltInVoice openVoice = BuiltInVoice::sampled;
};

//==============================================================================
class BuiltInSynthCatalogue::Port final : public MidiOutputPort
{
public:
    explicit Port (std::shared_ptr<State> s) : state (std::move (s)), voice (state->openVoice) {}

    ~Port() override
    {
        state->slot.detach();
        state->modelledSlot.detach();
        state->reportInstability();

        if (state->runningOutput != nullptr)
            state->runningOutput->stop();

        state->runningOutput = nullptr;
        state->deviceOpen = false;
    }

    void sendMessageNow (const MidiMessage& message) override
    {
        if (message.size <= 0)
            return;

        const auto now = monotonicNowNs();

        if (voice == BuiltInVoice::modelled)
        {
            state->reportInstability();

            if (! state->modelled->post (message.bytes.data(), static_cast<std::size_t> (message.size), now))
                throw std::runtime_error ("Built-in Synth: message queue is full, message dropped");

            return;
        }

        const int program = state->voiceProgram ? state->voiceProgram() : GmProgram::altoSax;

        if (program != selectedProgram)
        {
            const std::uint8_t change[] = { 0xc0, static_cast<std::uint8_t> (program & 0x7f) };

            if (state->engine->post (change, sizeof (change), now))
                selectedProgram = program;
        }

        if (! state->engine->post (message.bytes.data(), static_cast<std::size_t> (message.size), now))
            throw std::runtime_error ("Built-in Synth: message queue is full, message dropped");
    }

    std::string getName() const override { return voice == BuiltInVoice::modelled ? modelledDeviceName : deviceName; }
    std::string getIdentifier() const override { return voice == BuiltInVoice::modelled ? modelledDeviceIdentifier : deviceIdentifier; }

    /** The voice is heard only while the audio output it started still plays. */
    bool stillThere() const override { return state->runningOutput != nullptr && state->runningOutput->stillPlaying(); }

private:
    std::shared_ptr<State> state;
    const BuiltInVoice voice;
    int selectedProgram = -1;
};

//==============================================================================
BuiltInSynthCatalogue::BuiltInSynthCatalogue (LogSink& log, std::vector<AudioOutput*> audioOutputs,
                                              std::vector<std::string> soundFontCandidates, std::function<int()> voiceProgram,
                                              std::vector<BuiltInVoice> offeredVoices)
    : state (std::make_shared<State> (log, std::move (audioOutputs), std::move (soundFontCandidates), std::move (voiceProgram),
                                      std::move (offeredVoices)))
{
}

BuiltInSynthCatalogue::~BuiltInSynthCatalogue() = default;

std::string BuiltInSynthCatalogue::soundFontPath() const
{
    return findSoundFont (state->soundFontCandidates, isReadableFile).value_or (std::string());
}

SynthEngine* BuiltInSynthCatalogue::openEngine() const noexcept
{
    return state->deviceOpen && state->openVoice == BuiltInVoice::sampled ? state->engine.get() : nullptr;
}

ModelledEngine* BuiltInSynthCatalogue::openModelledEngine() const noexcept
{
    return state->deviceOpen && state->openVoice == BuiltInVoice::modelled ? state->modelled.get() : nullptr;
}

bool BuiltInSynthCatalogue::setBreathResponse (bool on)
{
    auto& s = *state;
    s.breathResponse = on;

    // The modelled voice's choice is a plain flag its audio thread reads: the voice leaves the
    // audio thread for the moment of the change.
    if (s.modelled != nullptr)
    {
        const bool attached = s.deviceOpen && s.openVoice == BuiltInVoice::modelled;
        if (attached)
            s.modelledSlot.detach();
        s.modelled->setBreathResponse (on);
        if (attached)
            s.modelledSlot.attach (s.modelled.get());
    }

    if (s.engine == nullptr)
        return true;

    // FluidSynth's default modulators may change only while nothing renders.
    const bool attached = s.deviceOpen && s.openVoice == BuiltInVoice::sampled;
    if (attached)
        s.slot.detach();

    const bool done = s.engine->setBreathResponse (on);
    s.breathResponse = s.engine->hasBreathResponse();

    if (attached)
        s.slot.attach (s.engine.get());

    return done;
}

std::vector<MidiDeviceInfo> BuiltInSynthCatalogue::listOutputs()
{
    auto& s = *state;

    // Open, it is listed for as long as its audio output plays; once that has gone (its server
    // stopped) it is not, until it is closed and can be opened afresh.
    if (s.deviceOpen && (s.runningOutput == nullptr || ! s.runningOutput->stillPlaying()))
        return {};

    // While one voice is open its audio output plays, so the other could play there too.
    const auto open = [&s] (BuiltInVoice v) { return s.deviceOpen && s.openVoice == v; };
    const bool canPlay = s.deviceOpen || s.canPlay();
    std::vector<MidiDeviceInfo> listed;
    bool sampledListed = false;

    for (const auto voice : s.offeredVoices)
    {
        if (voice == BuiltInVoice::sampled && (open (voice) || (canPlay && s.findFont().has_value())))
        {
            listed.push_back ({ deviceName, deviceIdentifier });
            sampledListed = true;
        }

        // Offered after the sampled voice, the modelled one comes with it: where FluidSynth or
        // the sound font is missing, the list stays as it was before there was a choice.
        const bool first = voice == s.offeredVoices.front();

        if (voice == BuiltInVoice::modelled && (open (voice) || (first ? canPlay : sampledListed)))
            listed.push_back ({ modelledDeviceName, modelledDeviceIdentifier });
    }

    return listed;
}

std::unique_ptr<MidiOutputPort> BuiltInSynthCatalogue::openOutput (const std::string& identifier)
{
    auto& s = *state;
    const auto offered = [&s] (BuiltInVoice v) { return std::find (s.offeredVoices.begin(), s.offeredVoices.end(), v) != s.offeredVoices.end(); };
    const bool modelled = identifier == modelledDeviceIdentifier && offered (BuiltInVoice::modelled);

    if (! modelled && ! (identifier == deviceIdentifier && offered (BuiltInVoice::sampled)))
        return nullptr;

    auto& log = s.log;

    if (s.deviceOpen)
    {
        log.writeLine ("Built-in Synth: already open");
        return nullptr;
    }

    std::optional<std::string> font;

    if (! modelled)
    {
        font = s.findFont();

        if (! font.has_value())
            return nullptr;
    }

    const AudioSource source = modelled ? AudioSource { &ModelledRenderSlot::renderInto, &s.modelledSlot }
                                        : AudioSource { &RenderSlot::renderInto, &s.slot };
    std::optional<AudioFormat> format;

    for (auto* output : s.audioOutputs)
    {
        if (! output->isAvailable())
            continue;

        std::string error;
        format = output->start (source, error);

        if (format.has_value())
        {
            s.runningOutput = output;
            break;
        }

        log.writeLine ("Built-in Synth: cannot play through " + output->name() + ": " + error);
    }

    if (s.runningOutput == nullptr)
    {
        log.writeLine ("Built-in Synth: no audio output could be started");
        return nullptr;
    }

    if (modelled)
    {
        if (s.modelled == nullptr || s.modelled->getSampleRate() != format->sampleRate)
            s.modelled = ModelledEngine::create (format->sampleRate);
        else
            s.modelled->reset();

        s.modelled->setBreathResponse (s.breathResponse);
        s.modelledSlot.attach (s.modelled.get());
        s.deviceOpen = true;
        s.openVoice = BuiltInVoice::modelled;
        logPlaying (log, s.runningOutput->name(), *format, "modelled saxophone ");
        return std::make_unique<Port> (state);
    }

    if (s.engine != nullptr && (s.engine->getSampleRate() != format->sampleRate || s.engineFont != *font))
        s.engine.reset();

    if (s.engine == nullptr)
    {
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        s.engine = SynthEngine::create (*font, format->sampleRate, error);

        if (s.engine == nullptr)
        {
            s.runningOutput->stop();
            s.runningOutput = nullptr;
            log.writeLine ("Built-in Synth: " + error);
            return nullptr;
        }

        s.engineFont = *font;
        const auto loadMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
        log.writeLine ("Built-in Synth: sound font " + *font + " loaded in " + std::to_string (loadMs) + " ms");
    }
    else
    {
        // Whatever the last opening left behind (a voice, a controller) is gone.
        s.engine->reset();
    }

    if (! s.engine->setBreathResponse (s.breathResponse))
        s.breathResponse = false;

    s.slot.attach (s.engine.get());
    s.deviceOpen = true;
    s.openVoice = BuiltInVoice::sampled;
    logPlaying (log, s.runningOutput->name(), *format, "");
    return std::make_unique<Port> (state);
}

} // namespace quill::synth
