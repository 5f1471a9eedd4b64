#pragma once

// Follows the system's MIDI device lists and the JACK server, and reports every change on the
// message thread: the ALSA sequencer's announcements (a client or port came or went), on Windows
// the system's device-change broadcasts, JACK's port and client registrations, and the JACK
// server's shutdown. Nothing here touches the
// instrument: the threads that hear the news only post it to the message thread.

#include "jack/JackMidiClient.h"

#include "core/platform/LogSink.h"

#include <functional>
#include <memory>
#include <string>

namespace quill
{

class MidiDeviceWatch final
{
public:
    /** devicesChanged runs on the message thread after the device lists may have changed (a
        burst of news gives one call). Must be made before the JACK client first opens, on the
        message thread; the client and the log must outlive the watch. */
    MidiDeviceWatch (LogSink& log, std::shared_ptr<jack::JackMidiClient> jackClient, std::function<void()> devicesChanged);
    ~MidiDeviceWatch();

    MidiDeviceWatch (const MidiDeviceWatch&) = delete;
    MidiDeviceWatch& operator= (const MidiDeviceWatch&) = delete;

    /** How often a gone JACK server is looked for again. Nothing is polled while it runs. */
    static constexpr int jackRetryIntervalMs = 2000;

private:
    struct Shared;
    class AlsaAnnouncements;
    class WindowsDeviceChanges;
    class JackRetry;

    /** On the message thread: the server shut the client down. */
    void jackServerGone (const std::string& reason);
    /** On the message thread, every few seconds while the server is gone. */
    void lookForJackServer();

    LogSink& log;
    std::shared_ptr<jack::JackMidiClient> jack;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<AlsaAnnouncements> alsa;
    std::unique_ptr<WindowsDeviceChanges> windows; ///< made on Windows only
    std::unique_ptr<JackRetry> retry;
};

} // namespace quill
