#include "BreathInput.h"

#include "MicrophoneBreath.h"

namespace quill
{

BreathInput::BreathInput (Instrument& i, LogSink& log, std::shared_ptr<jack::JackMidiClient> jackClient,
                          std::function<void (bool)> voiceCallback, std::function<void()> shownCallback)
    : instrument (i),
      voiceAnswersBreath (std::move (voiceCallback)),
      breathShown (std::move (shownCallback))
{
    microphone = std::make_unique<MicrophoneBreath> (log, std::move (jackClient), [this] (int level)
    {
        if (source() == BreathSource::mic)
            heard (level);
    });

    // The panel names the microphone's state beside the meter.
    microphone->onSourceChanged = [this]
    {
        if (breathShown)
            breathShown();
    };
}

BreathInput::~BreathInput() = default;

void BreathInput::setSource (BreathSource newSource)
{
    if (newSource == source())
        return;

    // The microphone stops first, so that no level of it arrives under another source.
    if (newSource != BreathSource::mic)
        microphone->stop();

    stopTimer();
    thinner.reset();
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

void BreathInput::controllerValue (int value)
{
    if (source() == BreathSource::midi)
        heard (value);
}

void BreathInput::heard (int level)
{
    const auto now = instrument.clock.nowMs();

    if (const auto passed = thinner.offer (level, now))
    {
        stopTimer();
        pass (*passed);
    }
    else if (const auto due = thinner.dueTime(); due.has_value() && ! isTimerRunning())
    {
        startTimer (juce::jmax (1, (int) (*due - now)));
    }
}

void BreathInput::timerCallback()
{
    stopTimer();

    if (const auto level = thinner.takeDue (instrument.clock.nowMs()))
        pass (*level);
    else if (const auto due = thinner.dueTime())
        startTimer (juce::jmax (1, (int) (*due - instrument.clock.nowMs())));
}

void BreathInput::pass (int level)
{
    instrument.breathChanged (level);

    if (breathShown)
        breathShown();
}

void BreathInput::setMicrophoneSensitivity (int sensitivity)
{
    microphone->setSensitivity (sensitivity);
}

int BreathInput::microphoneSensitivity() const noexcept
{
    return microphone->sensitivity();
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
