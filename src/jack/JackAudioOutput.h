#pragma once

#include "jack/JackMidiClient.h"

#include "core/platform/AudioOutput.h"

#include <memory>

namespace quill::jack
{

/** Sound through the program's one JACK client: its two audio ports, registered when it starts
    and connected to the first physical playback ports, unregistered when it stops. Available
    while a JACK server runs and the client was allowed audio ports before it first opened. */
class JackAudioOutput final : public AudioOutput
{
public:
    explicit JackAudioOutput (std::shared_ptr<JackMidiClient> client);
    ~JackAudioOutput() override;

    std::string name() const override { return "JACK"; }
    bool isAvailable() override;
    std::optional<AudioFormat> start (AudioSource source, std::string& error) override;
    void stop() override;
    bool stillPlaying() const override { return started && client->hasAudioOutput(); }

private:
    std::shared_ptr<JackMidiClient> client;
    AudioSource current;
    bool started = false;
};

} // namespace quill::jack
