#include "shell/input/BreathInput.h"

#include "shell/input/MicrophoneBreath.h"

#include "jack/JackMidiClient.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace quill
{

/** What JACK's thread holds: it may outlive this object, and then finds it gone. Only the
    message thread reads alive and calls the owner. */
struct BreathInput::ConnectionNews
{
    std::atomic<bool> alive { true };
    std::atomic<bool> posted { false };
    BreathInput* owner = nullptr;

    /** Any thread: one message-thread call for a burst of news. */
    static void post (const std::shared_ptr<ConnectionNews>& news)
    {
        if (news->posted.exchange (true))
            return;

        juce::MessageManager::callAsync ([news]
        {
            news->posted.store (false);

            if (news->alive.load())
                news->owner->jackConnectionsChanged();
        });
    }
};

BreathInput::BreathInput (Instrument& i, LogSink& l, std::shared_ptr<jack::JackMidiClient> jackClient,
                          std::function<void (bool)> voiceCallback, std::function<void()> shownCallback)
    : instrument (i),
      log (l),
      jack (std::move (jackClient)),
      connectionNews (std::make_shared<ConnectionNews>()),
      voiceAnswersBreath (std::move (voiceCallback)),
      breathShown (std::move (shownCallback))
{
    microphone = std::make_unique<MicrophoneBreath> (log, jack, instrument.breathPipeline());

    connectionNews->owner = this;
    jack->setConnectionChangeHandler ([news = connectionNews] { ConnectionNews::post (news); });

    // Every level the instrument is given shows on the meter.
    instrument.breathPipeline().onLevelPassed = [this]
    {
        if (breathShown)
            breathShown();
    };

    // The panel names the microphone's state beside the meter.
    microphone->onSourceChanged = [this]
    {
        if (breathShown)
            breathShown();
    };
}

BreathInput::~BreathInput()
{
    connectionNews->alive.store (false);
    settleTimer.stop();
    microphone.reset();
    instrument.breathPipeline().onLevelPassed = nullptr;
}

void BreathInput::setSource (BreathSource newSource)
{
    if (newSource == source())
        return;

    // The microphone stops first, so that no level of it arrives under another source.
    if (newSource != BreathSource::mic)
        microphone->stop();

    instrument.setBreathSource (newSource);

    // The voice is silent under the breath controller until a value comes: it answers breath
    // only while breath play sends one.
    if (voiceAnswersBreath)
        voiceAnswersBreath (newSource != BreathSource::off);

    if (newSource == BreathSource::mic)
        microphone->start();

    if (breathShown)
        breathShown();
}

void BreathInput::jackConnectionsChanged()
{
    if (! settleTimer.isRunning())
        settleTimer.start (connectionSettleMs);
}

void BreathInput::connectionsSettled()
{
    settleTimer.stop();
    const auto removed = jack->takeInputConnectionsRemovedByOthers();

    for (const auto& source : removed)
        log.writeLine ("MIDI input connection removed: " + source + " -> " + jack->inputPortFullName());

    // The controller's port stays, but it no longer reaches the instrument: whatever its breath
    // sounded ends, and the connection is left as the player made it.
    if (! removed.empty())
        instrument.breathPipeline().controllerLost();
}

void BreathInput::setMicrophoneSensitivity (int sensitivity)
{
    instrument.breathPipeline().microphone().setSensitivity (sensitivity);
}

int BreathInput::microphoneSensitivity() const noexcept
{
    return instrument.breathPipeline().microphone().sensitivity();
}

std::string BreathInput::description() const
{
    switch (source())
    {
        case BreathSource::off:
            return {};

        case BreathSource::midi:
            return instrument.hasOpenInput() ? "breath controller on " + instrument.devices.input()->getName()
                                             : "breath controller: choose the MIDI input with I/O";

        case BreathSource::mic:
            if (microphone->isListening())
                return "microphone";

            return microphone->source().empty() ? "no microphone found" : "microphone lost";
    }

    return {};
}

} // namespace quill
