#pragma once

// The breath microphone, whichever way it is reached: the JACK client's "breath_in" port when a
// JACK server runs, otherwise the system's default capture device.

#include "platform/LogSink.h"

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

/** Listens to a microphone and hands the breath level (0..127) to a callback on the message
    thread, each time it changes.

    The audio thread (JACK's process cycle or the device's callback) runs the envelope follower
    and only posts the newest level and wakes the message thread (an async update); levels in
    between may be skipped, the newest is never lost.

    A source that goes away (the JACK server stops, the device stops delivering sound for a
    second) counts as the breath stopping: the callback gets 0 and "Breath microphone lost" is
    logged. It is looked for again every quarter second (JACK: once the client has reconnected)
    or every two seconds (the system's device), and "Breath microphone back: ..." is logged when
    found. Every member function is for the message thread. */
class MicrophoneBreath final : private juce::AsyncUpdater, private juce::Timer
{
public:
    using LevelCallback = std::function<void (int level)>;

    static constexpr int watchIntervalMs = 250;
    static constexpr int silentTicksUntilLost = 4;   ///< the system's device: a second without sound
    static constexpr int ticksBetweenDeviceRetries = 8;

    /** The JACK client is shared with the rest of the program (breath_in is one of its ports);
        onLevel runs on the message thread. The log must outlive this object. */
    MicrophoneBreath (LogSink& log, std::shared_ptr<jack::JackMidiClient> jackClient, LevelCallback onLevel);

    /** Stops listening without calling the callback. */
    ~MicrophoneBreath() override;

    /** Starts listening: JACK when a server runs, otherwise the system's default capture device.
        Logs where it listens, or why it cannot ("Breath microphone: none (...)"), and returns
        whether it listens. The noise floor is measured over the first 400 ms (level 0 meanwhile). */
    bool start();

    /** Stops listening and unregisters the JACK port or closes the device; a level above 0 is
        brought back to 0 through the callback first. */
    void stop();

    bool isListening() const noexcept { return mode != Mode::off && ! lost; }

    /** Where it listens ("JACK quillhorn1:breath_in <- system:capture_1", or the device's name
        and rate), empty when it does not. */
    const std::string& source() const noexcept { return sourceText; }

    /** The last level handed to the callback. */
    int level() const noexcept { return lastLevel; }

    /** See BreathFollower: 0..100, 50 by default; kept across restarts. */
    void setSensitivity (int sensitivity);
    int sensitivity() const noexcept { return sensitivitySetting; }

    /** Measures the room's noise floor again (400 ms, level 0 meanwhile). */
    void measureNoiseFloor();

    /** Runs on the message thread when the source is lost or back (after its line is logged). */
    std::function<void()> onSourceChanged;

private:
    enum class Mode { off, jack, system };

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void deliver (int level);
    void halt();
    void sourceLost();
    void sourceChanged();
    std::string jackDescription() const;

    LogSink& log;
    LevelCallback onLevel;
    std::unique_ptr<jack::JackBreathInput> jackInput;
    std::unique_ptr<SystemBreathInput> systemInput;
    Mode mode = Mode::off;
    bool lost = false;
    std::string sourceText;
    int lastLevel = 0;
    int sensitivitySetting;
    std::uint64_t lastBlocks = 0;
    int silentTicks = 0;
    int retryTicks = 0;
};

} // namespace quill
