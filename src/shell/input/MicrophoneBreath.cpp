#include "shell/input/MicrophoneBreath.h"

#include "shell/input/SystemBreathInput.h"

#include "jack/JackBreathInput.h"
#include "jack/JackMidiClient.h"

namespace quill
{

MicrophoneBreath::MicrophoneBreath (LogSink& l, std::shared_ptr<jack::JackMidiClient> jackClient, BreathPipeline& p)
    : log (l), pipeline (p)
{
    // The audio threads only wake the message thread; the level is taken there.
    jackInput = std::make_unique<jack::JackBreathInput> (std::move (jackClient), pipeline.microphone(), [this] { triggerAsyncUpdate(); });
    systemInput = std::make_unique<SystemBreathInput> (pipeline.microphone(), [this] { triggerAsyncUpdate(); });
}

MicrophoneBreath::~MicrophoneBreath()
{
    halt();
}

bool MicrophoneBreath::start()
{
    if (mode != Mode::off)
        return true;

    std::string jackError;
    std::string systemError;
    lost = false;

    if (jackInput->start (jackError))
    {
        mode = Mode::jack;
        sourceText = jackDescription();
    }
    else if (systemInput->start (systemError))
    {
        mode = Mode::system;
        sourceText = systemInput->description();
        lastBlocks = systemInput->blocksHeard();
        silentTicks = 0;
    }
    else
    {
        log.writeLine ("Breath microphone: none (JACK: " + jackError + "; system: " + systemError + ")");
        return false;
    }

    log.writeLine ("Breath microphone: " + sourceText);
    startTimer (watchIntervalMs);
    return true;
}

void MicrophoneBreath::stop()
{
    halt();
    pipeline.microphoneSilent();
}

void MicrophoneBreath::halt()
{
    stopTimer();
    jackInput->stop();
    systemInput->stop();
    // Nothing posted before the inputs stopped is read any more.
    cancelPendingUpdate();
    mode = Mode::off;
    lost = false;
    sourceText.clear();
}

std::string MicrophoneBreath::jackDescription() const
{
    const auto& capture = jackInput->capturePort();
    return "JACK " + jackInput->portFullName() + (capture.empty() ? std::string (", not connected to a capture port") : " <- " + capture);
}

void MicrophoneBreath::handleAsyncUpdate()
{
    if (mode == Mode::off || lost)
        return;

    pipeline.microphoneLevelsWaiting();
}

void MicrophoneBreath::sourceLost()
{
    lost = true;
    retryTicks = 0;
    log.writeLine ("Breath microphone lost");
    pipeline.microphoneSilent();
    sourceChanged();
}

void MicrophoneBreath::sourceChanged()
{
    if (onSourceChanged)
        onSourceChanged();
}

void MicrophoneBreath::timerCallback()
{
    std::string error;

    if (mode == Mode::jack)
    {
        if (! lost && ! jackInput->isRunning())
            sourceLost();

        // The port comes back once the program's JACK client has reconnected to a new server.
        if (lost && jackInput->start (error))
        {
            lost = false;
            sourceText = jackDescription();
            log.writeLine ("Breath microphone back: " + sourceText);
            sourceChanged();
        }

        return;
    }

    if (mode != Mode::system)
        return;

    if (! lost)
    {
        const auto blocks = systemInput->blocksHeard();
        silentTicks = blocks == lastBlocks ? silentTicks + 1 : 0;
        lastBlocks = blocks;

        if (silentTicks >= silentTicksUntilLost)
        {
            systemInput->stop();
            sourceLost();
        }

        return;
    }

    if (++retryTicks < ticksBetweenDeviceRetries)
        return;

    retryTicks = 0;

    if (systemInput->start (error))
    {
        lost = false;
        silentTicks = 0;
        lastBlocks = systemInput->blocksHeard();
        sourceText = systemInput->description();
        log.writeLine ("Breath microphone back: " + sourceText);
        sourceChanged();
    }
}

} // namespace quill
