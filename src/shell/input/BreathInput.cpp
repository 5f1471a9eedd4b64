#include "shell/input/BreathInput.h"

#include "shell/input/MicrophoneBreath.h"

namespace quill
{

BreathInput::BreathInput (Instrument& i, LogSink& log, std::shared_ptr<jack::JackMidiClient> jackClient,
                          std::function<void (bool)> voiceCallback, std::function<void()> shownCallback)
    : instrument (i),
      voiceAnswersBreath (std::move (voiceCallback)),
      breathShown (std::move (shownCallback))
{
    microphone = std::make_unique<MicrophoneBreath> (log, std::move (jackClient), instrument.breathPipeline());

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
