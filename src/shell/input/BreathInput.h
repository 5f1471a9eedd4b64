#pragma once

// Where the instrument's breath comes from: nowhere (the keys start and end the notes), the
// breath controller on the MIDI input (controller 2), or the microphone.

#include "Instrument.h"
#include "breath/BreathThinner.h"
#include "platform/LogSink.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>

namespace quill
{
class MicrophoneBreath;

namespace jack
{
class JackMidiClient;
}

/** Routes the chosen source's breath level to the instrument, thinned to what a synth needs
    (see BreathThinner; a timer brings a waiting level when it is due), and keeps what depends on
    the choice in step: the microphone listens only while it is the source, and the built-in
    voice shapes its sound with the breath controller only while some source is chosen. Message
    thread only; the MIDI threads reach it through MainComponent's hand-off. */
class BreathInput final : private juce::Timer
{
public:
    /** voiceAnswersBreath switches the built-in voice's breath response; breathShown runs when
        what the panel shows of the breath changes: a level given to the instrument, the source,
        the microphone lost or back. All must outlive this object. */
    BreathInput (Instrument& instrument, LogSink& log, std::shared_ptr<jack::JackMidiClient> jackClient,
                 std::function<void (bool)> voiceAnswersBreath, std::function<void()> breathShown);
    ~BreathInput() override;

    /** Chooses the source: the instrument ends what the change leaves unowned, the microphone
        starts or stops, the voice follows. Choosing the source already chosen changes nothing. */
    void setSource (BreathSource source);
    BreathSource source() const noexcept { return instrument.settings.breathSource; }

    /** A breath controller value (controller 2) from the MIDI input; heard only while the source
        is midi. */
    void controllerValue (int value);

    /** The microphone's sensitivity, 0..100 (see BreathFollower), kept across source changes. */
    void setMicrophoneSensitivity (int sensitivity);
    int microphoneSensitivity() const noexcept;

    /** The breath level the instrument plays with now, 0..127. */
    int level() const noexcept { return instrument.breath.level(); }

    /** A short text for the panel: where the breath comes from, or why none comes; empty when
        the source is off. */
    std::string description() const;

private:
    void heard (int level);
    void pass (int level);
    void timerCallback() override;

    Instrument& instrument;
    BreathThinner thinner;
    std::unique_ptr<MicrophoneBreath> microphone;
    std::function<void (bool)> voiceAnswersBreath;
    std::function<void()> breathShown;
};

} // namespace quill
