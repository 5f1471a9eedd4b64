#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quill
{

/** A source of stereo sound that an audio output pulls on its audio thread. render must not
    allocate, lock, log or throw. */
struct AudioSource
{
    void (*render) (void* context, float* left, float* right, std::uint32_t frames) noexcept = nullptr;
    void* context = nullptr;
};

/** What an audio output settled on when it started. */
struct AudioFormat
{
    double sampleRate = 0;
    int bufferFrames = 0;  ///< frames per audio callback
    int latencyFrames = 0; ///< from the callback's start to the speaker, as the output reports it (0: unknown)
    std::string device;    ///< where the sound goes, for the log
};

/** One way for sound to leave the program (JACK, the system's audio device). Every member
    function is for the message thread; start and stop are not nested. */
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    /** "JACK", "ALSA": for log lines. */
    virtual std::string name() const = 0;

    /** Whether start would find somewhere to play now. */
    virtual bool isAvailable() = 0;

    /** Starts pulling the source on the audio thread. The format, or nothing with the reason. */
    virtual std::optional<AudioFormat> start (AudioSource source, std::string& error) = 0;

    /** When it returns, the source is no longer called. */
    virtual void stop() = 0;

    /** False once an output that was started can no longer play (its server went away). */
    virtual bool stillPlaying() const { return true; }
};

} // namespace quill
