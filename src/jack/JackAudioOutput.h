#pragma once

#include "JackMidiClient.h"

#include "platform/AudioOutput.h"

#include <memory>

namespace quill::jack
{

/** Sound through the program's one JACK client: its two audio ports, connected to the first
    physical playback ports when it starts. Available while a JACK server runs and the client
    was given audio ports before it first opened. */
class JackAudioOutput final : public AudioOutput
{
public:
    explicit JackAudioOutput (std::shared_ptr<JackMidiClient> client);
    ~JackAudioOutput() override;

    std::string name() const override { return "JACK"; }
    bool isAvailable() override;
    std::optional<AudioFormat> start (AudioSource source, std::string& error) override;
    void stop() override;

private:
    std::shared_ptr<JackMidiClient> client;
    AudioSource current;
    bool started = false;
};

} // namespace quill::jack
