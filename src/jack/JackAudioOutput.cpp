#include "jack/JackAudioOutput.h"

#include <algorithm>

namespace quill::jack
{

JackAudioOutput::JackAudioOutput (std::shared_ptr<JackMidiClient> c)
    : client (std::move (c))
{
}

JackAudioOutput::~JackAudioOutput()
{
    stop();
}

bool JackAudioOutput::isAvailable()
{
    return client->ensureOpen() && client->canHaveAudioOutput();
}

std::optional<AudioFormat> JackAudioOutput::start (AudioSource source, std::string& error)
{
    if (! client->ensureOpen())
    {
        error = "no JACK server is running";
        return std::nullopt;
    }

    if (! client->openAudioPorts())
    {
        error = "the JACK client cannot register its audio ports";
        return std::nullopt;
    }

    current = source;
    client->setAudioSource (&current);
    started = true;

    const auto playback = client->connectAudioToPlayback();

    AudioFormat format;
    format.sampleRate = client->sampleRate();
    format.bufferFrames = (int) client->bufferSize();
    // The physical playback ports report the driver's buffering (its periods), which is what
    // lies between a block rendered in this cycle and the speaker; at least one block.
    format.latencyFrames = (int) std::max (client->bufferSize(), client->playbackLatencyFrames());
    format.device = client->audioPortFullName (true) + ", " + client->audioPortFullName (false)
                  + (playback.empty() ? std::string (", not connected") : " -> " + playback.front() + ", " + playback.back());
    return format;
}

void JackAudioOutput::stop()
{
    if (started)
    {
        client->setAudioSource (nullptr);
        client->closeAudioPorts();
        started = false;
    }
}

} // namespace quill::jack
