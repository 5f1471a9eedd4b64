#include "MicrophoneBreath.h"

#include "SystemBreathInput.h"

#include "JackBreathInput.h"
#include "JackMidiClient.h"
#include "breath/BreathFollower.h"

namespace quill
{

MicrophoneBreath::MicrophoneBreath (LogSink& l, std::shared_ptr<jack::JackMidiClient> jackClient, LevelCallback callback)
    : log (l), onLevel (std::move (callback)), sensitivitySetting (BreathFollower::defaultSensitivity)
{
    // The audio threads only wake the message thread; the level is read there.
    jackInput = std::make_unique<jack::JackBreathInput> (std::move (jackClient), [this] { triggerAsyncUpdate(); });
    systemInput = std::make_unique<SystemBreathInput> ([this] { triggerAsyncUpdate(); });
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
    deliver (0);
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

void MicrophoneBreath::setSensitivity (int sensitivity)
{
    sensitivitySetting = juce::jlimit (BreathFollower::minSensitivity, BreathFollower::maxSensitivity, sensitivity);
    jackInput->setSensitivity (sensitivitySetting);
    systemInput->setSensitivity (sensitivitySetting);
}

void MicrophoneBreath::measureNoiseFloor()
{
    jackInput->measureNoiseFloor();
    systemInput->measureNoiseFloor();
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

    const int level = mode == Mode::jack ? jackInput->takeLevel() : systemInput->takeLevel();

    if (level >= 0)
        deliver (level);
}

void MicrophoneBreath::deliver (int level)
{
    if (level == lastLevel)
        return;

    lastLevel = level;

    if (onLevel)
        onLevel (level);
}

void MicrophoneBreath::sourceLost()
{
    lost = true;
    retryTicks = 0;
    log.writeLine ("Breath microphone lost");
    deliver (0);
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
