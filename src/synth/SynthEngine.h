#pragma once

#include "core/platform/SpscQueue.h"
#include "synth/TimedMidi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quill::synth
{


/** FluidSynth with one General MIDI sound font, no audio driver, no shell and no threads of
    its own: it sounds only when render() is called.

    Threads: post() is for one producer thread (the message thread). render() is for one
    consumer thread (the audio callback) and is the only caller of FluidSynth once the engine
    renders, which is why FluidSynth's own locking is switched off. reset() may run on any
    thread while nothing renders. render() neither allocates, locks nor logs. */
class SynthEngine final
{
public:
    static constexpr std::size_t queueCapacity = 4096;

    /** Whether FluidSynth's library (loaded at run time) can be used; the reason when not. */
    static bool libraryIsAvailable (std::string& whyNot);

    /** Loads the sound font for the given sample rate; nullptr with the reason in error when
        that fails. Slow (the sound font is read whole): never on the audio thread. */
    static std::unique_ptr<SynthEngine> create (const std::string& soundFontPath, double sampleRate, std::string& error);

    ~SynthEngine();

    SynthEngine (const SynthEngine&) = delete;
    SynthEngine& operator= (const SynthEngine&) = delete;

    double getSampleRate() const noexcept { return sampleRate; }

    /** Queues a message sent at timeNs. Anything of 1 to 3 bytes is accepted here; render()
        drops what is not a complete channel message. False when the queue is full. */
    bool post (const std::uint8_t* data, std::size_t size, std::int64_t timeNs) noexcept;

    /** Renders frames of stereo sound for a block that starts playing at blockStartNs. A
        message stamped before the block starts at its first frame, one stamped inside it at
        the matching frame (to FluidSynth's 64-frame control step), later ones wait. */
    void render (float* left, float* right, std::uint32_t frames, std::int64_t blockStartNs) noexcept;

    /** Every voice off at once, every controller and program back to its start, the queue
        emptied. Only while no thread renders. */
    void reset() noexcept;

    /** Whether controller 2 (breath) shapes the voice on every channel: its loudness, from
        silence at 0 to the full level at 127 on the curve of the volume and expression
        controllers, and its brightness, the filter closing by up to three octaves as the breath
        falls. Off at first: controller 2 then changes nothing and the voice sounds as it always
        did. With the response on, the note-on's velocity changes neither loudness nor
        brightness: every note is struck alike and the breath alone shapes it, so full breath
        is as loud after a slow swell as after a hard attack, and a slur under one breath keeps
        its level. Controller 2 is 0 after a reset, so with the response on a note is silent until
        controller 2 rises: send it before or with the note. Notes already sounding keep the
        response they started with. Only while no thread renders, like reset(); it allocates.
        False when FluidSynth could not make the change (the response is then off). */
    bool setBreathResponse (bool on) noexcept;

    bool hasBreathResponse() const noexcept { return breathResponse; }

    /** Voices that are sounding or releasing now (for tests; not while rendering elsewhere). */
    int activeVoiceCount() const noexcept;

    /** The program selected on a channel, 0 to 127 (for tests; not while rendering elsewhere). */
    int programOn (int channel) const noexcept;

private:
    struct FluidParts;

    SynthEngine (std::unique_ptr<FluidParts> parts, double sampleRate);
    void apply (const TimedMidi& message) noexcept;

    std::unique_ptr<FluidParts> fluid;
    const double sampleRate;
    /** Per channel: all sound was turned off and no note has started since (audio thread). */
    std::array<bool, 16> soundedOff {};
    bool breathResponse = false;
    SpscQueue<TimedMidi, queueCapacity> queue;
};

} // namespace quill::synth
