#include "jack/JackBreathInput.h"

namespace quill::jack
{

JackBreathInput::JackBreathInput (std::shared_ptr<JackMidiClient> c, BreathPipeline::Microphone& m, WakeHandler w)
    : client (std::move (c)), microphone (m), wake (std::move (w))
{
}

JackBreathInput::~JackBreathInput()
{
    stop();
}

bool JackBreathInput::isRunning() const
{
    return port != nullptr && client->isRunning() && portGeneration == client->generation();
}

bool JackBreathInput::start (std::string& error)
{
    if (isRunning())
        return true;

    // A port of an earlier opening went with its client: forget it.
    stop();

    if (! client->ensureOpen())
    {
        error = "no JACK server is running";
        return false;
    }

    Port* registered = client->registerAudioInput (portName);

    if (registered == nullptr)
    {
        error = "the JACK client cannot register its breath input port";
        return false;
    }

    port = registered;
    portGeneration = client->generation();
    rate = client->sampleRate();

    // A level of the earlier run that nobody took is no news about this one, which starts at 0.
    microphone.startListening ((double) rate);
    connectionChangesSeen = client->audioInputConnectionChanges();

    const JackMidiClient::CycleHook hook { &JackBreathInput::processHook, this };
    client->setCycleHook (&hook);

    capture.clear();
    const auto physical = client->physicalCapturePorts();

    if (! physical.empty() && client->connectAudioInput (physical.front(), port))
        capture = physical.front();

    return true;
}

void JackBreathInput::stop()
{
    if (port == nullptr)
        return;

    // When this returns, the hook no longer runs: the port can go.
    client->setCycleHook (nullptr);
    client->unregisterAudioInput (port, portGeneration);
    port = nullptr;
    microphone.stopListening();
    rate = 0;
    capture.clear();
}

std::string JackBreathInput::portFullName() const
{
    return isRunning() ? client->fullNameOf (port) : std::string();
}

void JackBreathInput::processHook (void* context, NFrames frames) noexcept
{
    // JACK process thread: no locks, no allocation.
    auto& self = *static_cast<JackBreathInput*> (context);
    const auto* samples = static_cast<const float*> (self.client->library().port_get_buffer (self.port, frames));

    if (samples == nullptr)
        return;

    // A source came or went since the last cycle: the floor heard so far is no longer the one.
    if (const auto changes = self.client->audioInputConnectionChanges(); changes != self.connectionChangesSeen)
    {
        self.connectionChangesSeen = changes;
        self.microphone.measureNoiseFloor();
    }

    if (self.microphone.hear (samples, (int) frames) && self.wake)
    {
        try
        {
            self.wake();
        }
        catch (...)
        {
            // A throwing wake must not take the process thread down; the level stays posted.
        }
    }
}

} // namespace quill::jack
