#pragma once

// The breath microphone, whichever way it is reached: the JACK client's "breath_in" port when a
// JACK server runs, otherwise the system's default capture device.

#include "core/breath/BreathPipeline.h"
#include "core/platform/LogSink.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quill
{
class SystemBreathInput;

namespace jack
{
class JackBreathInput;
class JackMidiClient;
}

/** Listens to a microphone, whichever way it is reached, and feeds the breath pipeline: the
    audio thread (JACK's process cycle or the device's callback) gives the pipeline's microphone
    its samples, and wakes the message thread (an async update), which tells the pipeline to take
    the newest level.

    A source that goes away (the JACK server stops, the device stops delivering sound for a
    second) counts as the breath stopping: the pipeline is told the microphone is silent and
    "Breath microphone lost" is logged. It is looked for again every quarter second (JACK: once
    the client has reconnected) or every two seconds (the system's device), and "Breath
    microphone back: ..." is logged when found. Every member function is for the message
    thread. */
class MicrophoneBreath final : private juce::AsyncUpdater, private juce::Timer
{
public:
    static constexpr int watchIntervalMs = 250;
    static constexpr int silentTicksUntilLost = 4;   ///< the system's device: a second without sound
    static constexpr int ticksBetweenDeviceRetries = 8;

    /** The JACK client is shared with the rest of the program (breath_in is one of its ports).
        The log and the pipeline must outlive this object. */
    MicrophoneBreath (LogSink& log, std::shared_ptr<jack::JackMidiClient> jackClient, BreathPipeline& pipeline);

    /** Stops listening without telling the pipeline. */
    ~MicrophoneBreath() override;

    /** Starts listening: JACK when a server runs, otherwise the system's default capture device.
        Logs where it listens, or why it cannot ("Breath microphone: none (...)"), and returns
        whether it listens. The noise floor is measured over the first 400 ms (level 0 meanwhile). */
    bool start();

    /** Stops listening and unregisters the JACK port or closes the device; the pipeline is told
        the microphone is silent (its breath 0). */
    void stop();

    bool isListening() const noexcept { return mode != Mode::off && ! lost; }

    /** Where it listens ("JACK quillhorn1:breath_in <- system:capture_1", or the device's name
        and rate), empty when it does not. */
    const std::string& source() const noexcept { return sourceText; }

    /** Runs on the message thread when the source is lost or back (after its line is logged). */
    std::function<void()> onSourceChanged;

private:
    enum class Mode { off, jack, system };

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void halt();
    void sourceLost();
    void sourceChanged();
    std::string jackDescription() const;

    LogSink& log;
    BreathPipeline& pipeline;
    std::unique_ptr<jack::JackBreathInput> jackInput;
    std::unique_ptr<SystemBreathInput> systemInput;
    Mode mode = Mode::off;
    bool lost = false;
    std::string sourceText;
    std::uint64_t lastBlocks = 0;
    int silentTicks = 0;
    int retryTicks = 0;
};

} // namespace quill
