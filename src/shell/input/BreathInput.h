#pragma once

// Where the instrument's breath comes from: nowhere (the keys start and end the notes), the
// breath controller on the MIDI input (controller 2), or the microphone.

#include "core/Instrument.h"
#include "core/platform/LogSink.h"

#include "shell/main_component/MessageThreadTimer.h"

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

/** Chooses where the instrument's breath comes from and keeps what depends on the choice in
    step: the microphone listens only while it is the source, and the built-in voice shapes its
    sound with the breath controller only while some source is chosen. The sources feed the
    instrument's breath pipeline (see BreathPipeline), which hears only the chosen one. Message
    thread only; the MIDI threads reach the pipeline through MainComponent's hand-off.

    It also follows the connections of the JACK client's MIDI input: one that a patchbay or
    another program removes, while its port stays (looked at once the connections have settled),
    is logged ("MIDI input connection removed: <port> -> <our port>"),
    and the breath controller counts as lost (BreathPipeline::controllerLost), so that nothing it
    sounded goes on. Must be made before the JACK client first opens. */
class BreathInput final
{
public:
    /** How long after a connection change its removals are looked for: a controller whose
        program quits loses its connections a moment before its port goes, and that is a lost
        device (the instrument's own rule), not a connection the player removed. */
    static constexpr int connectionSettleMs = 100;

    /** voiceAnswersBreath switches the built-in voice's breath response; breathShown runs when
        what the panel shows of the breath changes: a level given to the instrument, the source,
        the microphone lost or back. The instrument and the log must outlive this object. */
    BreathInput (Instrument& instrument, LogSink& log, std::shared_ptr<jack::JackMidiClient> jackClient,
                 std::function<void (bool)> voiceAnswersBreath, std::function<void()> breathShown);
    ~BreathInput();

    /** Chooses the source: the instrument ends what the change leaves unowned, the microphone
        starts or stops, the voice follows. Choosing the source already chosen changes nothing. */
    void setSource (BreathSource source);
    BreathSource source() const noexcept { return instrument.settings.breathSource; }

    /** The microphone's sensitivity, 0..100 (see BreathFollower), kept across source changes. */
    void setMicrophoneSensitivity (int sensitivity);
    int microphoneSensitivity() const noexcept;

    /** The breath level the instrument plays with now, 0..127. */
    int level() const noexcept { return instrument.breath.level(); }

    /** A short text for the panel: where the breath comes from, or why none comes; empty when
        the source is off. */
    std::string description() const;

private:
    struct ConnectionNews;

    /** On the message thread after the JACK client's connections changed, and once they have
        settled. */
    void jackConnectionsChanged();
    void connectionsSettled();

    Instrument& instrument;
    LogSink& log;
    std::shared_ptr<jack::JackMidiClient> jack;
    std::shared_ptr<ConnectionNews> connectionNews;
    std::unique_ptr<MicrophoneBreath> microphone;
    std::function<void (bool)> voiceAnswersBreath;
    std::function<void()> breathShown;
    MessageThreadTimer settleTimer { [this] { connectionsSettled(); } };
};

} // namespace quill
