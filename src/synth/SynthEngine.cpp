#include "synth/SynthEngine.h"

#include <fluidsynth.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>

namespace quill::synth
{

std::int64_t monotonicNowNs() noexcept
{
    using namespace std::chrono;
    return duration_cast<nanoseconds> (steady_clock::now().time_since_epoch()).count();
}

namespace
{
    constexpr const char* fluidSynthSoname = "libfluidsynth.so.3";

    /** FluidSynth's library, loaded at run time like JACK's: it depends on libjack itself, and
        the program must start where either is missing (it then has no built-in synthesizer).
        The header gives each function's exact type. */
    struct FluidLibrary
    {
        #define QUILL_FLUID_FUNCTIONS(X) \
            X (new_fluid_settings) X (delete_fluid_settings) X (fluid_settings_setnum) X (fluid_settings_setint) \
            X (new_fluid_synth) X (delete_fluid_synth) X (fluid_synth_sfload) X (fluid_set_log_function) \
            X (fluid_synth_noteon) X (fluid_synth_noteoff) X (fluid_synth_key_pressure) X (fluid_synth_cc) \
            X (fluid_synth_program_change) X (fluid_synth_channel_pressure) X (fluid_synth_pitch_bend) \
            X (fluid_synth_write_float) X (fluid_synth_system_reset) X (fluid_synth_all_sounds_off) \
            X (fluid_synth_get_active_voice_count) X (fluid_synth_get_program) \
            X (new_fluid_mod) X (delete_fluid_mod) X (fluid_mod_set_source1) X (fluid_mod_set_source2) \
            X (fluid_mod_set_dest) X (fluid_mod_set_amount) X (fluid_synth_add_default_mod) \
            X (fluid_synth_remove_default_mod)

        #define QUILL_FLUID_POINTER(name) decltype (&::name) name = nullptr;
        QUILL_FLUID_FUNCTIONS (QUILL_FLUID_POINTER)
        #undef QUILL_FLUID_POINTER

        std::string error;

        FluidLibrary()
        {
            void* handle = dlopen (fluidSynthSoname, RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
            {
                const char* text = dlerror();
                error = text != nullptr ? text : std::string ("cannot load ") + fluidSynthSoname;
                return;
            }

            #define QUILL_FLUID_RESOLVE(name) \
                name = reinterpret_cast<decltype (name)> (dlsym (handle, #name)); \
                if (name == nullptr && error.empty()) error = std::string ("missing function ") + #name;
            QUILL_FLUID_FUNCTIONS (QUILL_FLUID_RESOLVE)
            #undef QUILL_FLUID_RESOLVE

            // Like libjack, it stays loaded for the life of the process.
        }

        bool isAvailable() const noexcept { return error.empty(); }
    };

    const FluidLibrary& fluidLibrary()
    {
        static const FluidLibrary library;
        return library;
    }

    /** FluidSynth's error lines while a sound font loads on the message thread; at every
        other time it logs nothing (it would otherwise print from the audio thread). */
    std::string* loadErrors = nullptr;

    void collectError (int, const char* message, void*)
    {
        if (loadErrors != nullptr && message != nullptr)
        {
            if (! loadErrors->empty())
                *loadErrors += "; ";
            *loadErrors += message;
        }
    }

    void setFluidLogging (bool collect)
    {
        const auto& fl = fluidLibrary();

        for (int level : { FLUID_PANIC, FLUID_ERR })
            fl.fluid_set_log_function (level, collect ? &collectError : nullptr, nullptr);

        for (int level : { FLUID_WARN, FLUID_INFO, FLUID_DBG })
            fl.fluid_set_log_function (level, nullptr, nullptr);
    }

    bool isDataByte (std::uint8_t byte) noexcept { return byte < 0x80; }

    constexpr int breathController = 2;

    /** The velocity every note is struck with while controller 2 shapes the voice. The breath
        alone then sets how loud and how bright a note is, so a note swelled in from silence
        reaches the same level at full breath as one tongued hard, and a slur under one breath
        keeps its level whatever velocity its new note-on carries. 100 is the velocity the
        gain is set for: full breath peaks near -12 dBFS, with room for a legato overlap. */
    constexpr int breathStrikeVelocity = 100;

    /** One of the modulators through which controller 2 shapes every voice started after it
        is added: a source curve, a destination and the amount at the far end of the curve. */
    struct BreathModulator
    {
        int curveFlags;
        int destination;
        double amount;
    };

    /** Loudness: the curve FluidSynth's default volume and expression modulators use (concave,
        0 to 96 dB of attenuation as the controller falls from 127 to 0), so a breath at the top
        of its range plays the note as loud as no breath modulation at all. Brightness: the
        filter's cutoff falls linearly with the controller, three octaves below the sound font's
        own at no breath; a soft breath (20) darkens the saxophone audibly above 3 kHz, half a
        breath only its top octave. */
    constexpr BreathModulator breathModulators[] = {
        { FLUID_MOD_CC | FLUID_MOD_CONCAVE | FLUID_MOD_UNIPOLAR | FLUID_MOD_NEGATIVE, GEN_ATTENUATION, 960.0 },
        { FLUID_MOD_CC | FLUID_MOD_LINEAR | FLUID_MOD_UNIPOLAR | FLUID_MOD_NEGATIVE, GEN_FILTERFC, -3600.0 },
    };
}

struct SynthEngine::FluidParts
{
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;

    ~FluidParts()
    {
        const auto& fl = fluidLibrary();

        if (synth != nullptr)
            fl.delete_fluid_synth (synth);

        if (settings != nullptr)
            fl.delete_fluid_settings (settings);
    }
};

bool SynthEngine::libraryIsAvailable (std::string& whyNot)
{
    whyNot = fluidLibrary().error;
    return fluidLibrary().isAvailable();
}

std::unique_ptr<SynthEngine> SynthEngine::create (const std::string& soundFontPath, double sampleRate, std::string& error)
{
    if (! libraryIsAvailable (error))
    {
        error = "FluidSynth's library cannot be used: " + error;
        return nullptr;
    }

    const auto& fl = fluidLibrary();
    error.clear();
    setFluidLogging (true);
    loadErrors = &error;

    auto parts = std::make_unique<FluidParts>();
    parts->settings = fl.new_fluid_settings();

    if (parts->settings != nullptr)
    {
        fl.fluid_settings_setnum (parts->settings, "synth.sample-rate", sampleRate);
        // The default gain (0.2) leaves one saxophone voice near -26 dBFS; at 1.0 it peaks
        // around -12 dBFS at velocity 100, with room for a legato overlap.
        fl.fluid_settings_setnum (parts->settings, "synth.gain", 1.0);
        fl.fluid_settings_setint (parts->settings, "synth.polyphony", 64);
        fl.fluid_settings_setint (parts->settings, "synth.reverb.active", 0);
        fl.fluid_settings_setint (parts->settings, "synth.chorus.active", 0);
        // Only the audio thread calls the synth once it renders, so FluidSynth's own mutex
        // is not needed; and it must start no threads and lock no memory of its own.
        fl.fluid_settings_setint (parts->settings, "synth.threadsafe-api", 0);
        fl.fluid_settings_setint (parts->settings, "synth.cpu-cores", 1);
        fl.fluid_settings_setint (parts->settings, "synth.lock-memory", 0);
        fl.fluid_settings_setint (parts->settings, "synth.dynamic-sample-loading", 0);
        parts->synth = fl.new_fluid_synth (parts->settings);
    }

    std::unique_ptr<SynthEngine> engine;

    if (parts->synth == nullptr)
    {
        if (error.empty())
            error = "FluidSynth could not be started";
    }
    else if (fl.fluid_synth_sfload (parts->synth, soundFontPath.c_str(), 1) == FLUID_FAILED)
    {
        error = "cannot load sound font " + soundFontPath + (error.empty() ? std::string() : ": " + error);
    }
    else
    {
        error.clear();
        engine.reset (new SynthEngine (std::move (parts), sampleRate));
    }

    loadErrors = nullptr;
    setFluidLogging (false);
    return engine;
}

SynthEngine::SynthEngine (std::unique_ptr<FluidParts> parts, double rate)
    : fluid (std::move (parts)), sampleRate (rate)
{
}

SynthEngine::~SynthEngine() = default;

bool SynthEngine::post (const std::uint8_t* data, std::size_t size, std::int64_t timeNs) noexcept
{
    TimedMidi message;
    return TimedMidi::from (data, size, timeNs, message) && queue.push (message);
}

void SynthEngine::apply (const TimedMidi& message) noexcept
{
    const auto& fl = fluidLibrary();
    const auto status = message.bytes[0];
    const int type = status & 0xf0;
    const int channel = status & 0x0f;
    const int size = message.size;

    // Channel messages only: a running-status data byte, system messages and sysex fragments
    // have no meaning on their own and are dropped, as is anything short or with a bad data byte.
    if (type < 0x80 || type == 0xf0)
        return;

    const int needed = (type == 0xc0 || type == 0xd0) ? 2 : 3;

    if (size < needed || ! isDataByte (message.bytes[1]) || (needed == 3 && ! isDataByte (message.bytes[2])))
        return;

    auto* synth = fluid->synth;
    const int data1 = message.bytes[1];
    const int data2 = message.bytes[2];

    constexpr int allSoundOff = 120, allNotesOff = 123;

    switch (type)
    {
        case 0x80: fl.fluid_synth_noteoff (synth, channel, data1); break;
        case 0x90:
            if (data2 > 0)
                soundedOff[(size_t) channel] = false;

            // Velocity 0 is a note-off and stays one.
            fl.fluid_synth_noteon (synth, channel, data1, breathResponse && data2 > 0 ? breathStrikeVelocity : data2);
            break;
        case 0xa0: fl.fluid_synth_key_pressure (synth, channel, data1, data2); break;
        case 0xb0:
            // FluidSynth turns an all-notes-off that follows an all-sound-off before the next
            // render back into a release of the voices it had just cut, so the reset sequence
            // 123, 120, 123 would fade out instead of stopping. After an all-sound-off, with
            // no note started since, there is nothing for an all-notes-off to end.
            if (data1 == allNotesOff && soundedOff[(size_t) channel])
                break;

            // Omni and mono/poly mode changes (124 to 127) can disable channels in FluidSynth,
            // and a disabled channel takes no controller, not even the resets, so its sounding
            // voices could never be ended. The instrument plays one voice per note anyway.
            if (data1 >= 124)
                break;

            if (data1 == allSoundOff)
                soundedOff[(size_t) channel] = true;

            fl.fluid_synth_cc (synth, channel, data1, data2); // 120, 121 and 123 included
            break;
        case 0xc0: fl.fluid_synth_program_change (synth, channel, data1); break;
        case 0xd0: fl.fluid_synth_channel_pressure (synth, channel, data1); break;
        case 0xe0: fl.fluid_synth_pitch_bend (synth, channel, data1 | (data2 << 7)); break;
        default: break;
    }
}

void SynthEngine::render (float* left, float* right, std::uint32_t frames, std::int64_t blockStartNs) noexcept
{
    const auto& fl = fluidLibrary();

    // Silence costs nothing: with no message waiting and no voice sounding or releasing (reverb
    // and chorus are off, so nothing rings on), the block is zeros and FluidSynth is not run.
    // Messages carry their own times, so the blocks skipped shift nothing that follows.
    if (queue.front() == nullptr && fl.fluid_synth_get_active_voice_count (fluid->synth) == 0)
    {
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
        return;
    }

    renderWithTimedMessages (queue, frames, blockStartNs, sampleRate,
                             [this] (const TimedMidi& message) { apply (message); },
                             [&] (std::uint32_t first, std::uint32_t count) {
                                 fl.fluid_synth_write_float (fluid->synth, static_cast<int> (count), left + first, 0, 1, right + first, 0, 1);
                             });
}

void SynthEngine::reset() noexcept
{
    const auto& fl = fluidLibrary();
    queue.discardAll();
    // The system reset alone lets every voice run its release; cutting them afterwards (not
    // before, which the reset would turn back into a release) silences them at the next block.
    fl.fluid_synth_system_reset (fluid->synth);
    fl.fluid_synth_all_sounds_off (fluid->synth, -1);
    soundedOff.fill (true);

    // FluidSynth carries these out when it next renders; a note started before then on a key
    // that is still sounding would turn the cut back into a release. One silent control step
    // here finishes the reset before anything else reaches the synth.
    std::array<float, 64> left {}, right {};
    fl.fluid_synth_write_float (fluid->synth, (int) left.size(), left.data(), 0, 1, right.data(), 0, 1);
}

bool SynthEngine::setBreathResponse (bool on) noexcept
{
    if (on == breathResponse)
        return true;

    const auto& fl = fluidLibrary();
    bool allDone = true;

    for (const auto& shape : breathModulators)
    {
        fluid_mod_t* mod = fl.new_fluid_mod();

        if (mod == nullptr)
        {
            allDone = false;
            continue;
        }

        fl.fluid_mod_set_source1 (mod, breathController, shape.curveFlags);
        fl.fluid_mod_set_source2 (mod, FLUID_MOD_NONE, FLUID_MOD_GC);
        fl.fluid_mod_set_dest (mod, shape.destination);
        fl.fluid_mod_set_amount (mod, shape.amount);

        // Removing finds the modulator by its sources and destination, whatever its amount.
        const int result = on ? fl.fluid_synth_add_default_mod (fluid->synth, mod, FLUID_SYNTH_OVERWRITE)
                              : fl.fluid_synth_remove_default_mod (fluid->synth, mod);
        allDone = allDone && result == FLUID_OK;
        fl.delete_fluid_mod (mod);
    }

    // Half a response is no response: what could not be added is taken away again.
    if (on && ! allDone)
    {
        breathResponse = true;
        setBreathResponse (false);
        return false;
    }

    breathResponse = on;
    return allDone;
}

int SynthEngine::activeVoiceCount() const noexcept
{
    const auto& fl = fluidLibrary();
    return fl.fluid_synth_get_active_voice_count (fluid->synth);
}

int SynthEngine::programOn (int channel) const noexcept
{
    const auto& fl = fluidLibrary();
    int soundFont = 0, bank = 0, program = 0;
    fl.fluid_synth_get_program (fluid->synth, channel, &soundFont, &bank, &program);
    return program;
}

} // namespace quill::synth
