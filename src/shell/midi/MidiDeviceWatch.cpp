#include "shell/midi/MidiDeviceWatch.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#if JUCE_LINUX && QUILL_HAS_ALSA
 #include <alsa/asoundlib.h>
 #include <poll.h>
 #include <sys/eventfd.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
 // The wide-character Windows API, as JUCE's own sources use it.
 #ifndef UNICODE
  #define UNICODE 1
 #endif
 #include <windows.h>
 // JUCE's hidden window that hears the system's device-change broadcasts.
 #include <juce_events/native/juce_win32_HiddenMessageWindow.h>
#endif

namespace quill
{

/** What the other threads' closures hold: they outlive the watch, and find it gone. Only the
    message thread reads alive and calls the handlers. */
struct MidiDeviceWatch::Shared
{
    std::atomic<bool> alive { true };
    std::atomic<bool> changePosted { false };
    std::function<void()> devicesChanged;
    std::function<void (const std::string&)> serverGone;

    /** Any thread: one message-thread call for a burst of news. */
    static void postChange (const std::shared_ptr<Shared>& shared)
    {
        if (shared->changePosted.exchange (true))
            return;

        juce::MessageManager::callAsync ([shared]
        {
            shared->changePosted.store (false);

            if (shared->alive.load())
                shared->devicesChanged();
        });
    }
};

//==============================================================================
/** The ALSA sequencer's announce port, read by a thread of its own that sleeps in poll() until
    a client or port comes or goes (or the watch ends). Without a sequencer it does nothing. */
class MidiDeviceWatch::AlsaAnnouncements final
{
public:
    explicit AlsaAnnouncements (std::shared_ptr<Shared> s) : shared (std::move (s))
    {
       #if JUCE_LINUX && QUILL_HAS_ALSA
        if (::access ("/dev/snd/seq", R_OK | W_OK) != 0)
            return;

        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        {
            seq = nullptr;
            return;
        }

        snd_seq_set_client_name (seq, "quillhorn1 device watch");
        const int port = snd_seq_create_simple_port (seq, "announcements",
                                                     SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                     SND_SEQ_PORT_TYPE_APPLICATION);
        wakeUp = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

        if (port < 0 || wakeUp < 0
            || snd_seq_connect_from (seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
        {
            close();
            return;
        }

        reader = std::thread ([this] { run(); });
       #endif
    }

    ~AlsaAnnouncements()
    {
       #if JUCE_LINUX && QUILL_HAS_ALSA
        if (reader.joinable())
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write (wakeUp, &one, sizeof (one));
            reader.join();
        }

        close();
       #endif
    }

private:
   #if JUCE_LINUX && QUILL_HAS_ALSA
    void run()
    {
        const int count = snd_seq_poll_descriptors_count (seq, POLLIN);
        std::vector<pollfd> fds ((size_t) count + 1);
        snd_seq_poll_descriptors (seq, fds.data(), (unsigned int) count, POLLIN);
        fds[(size_t) count] = { wakeUp, POLLIN, 0 };

        for (;;)
        {
            if (::poll (fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;

            if ((fds[(size_t) count].revents & POLLIN) != 0)
                return;

            bool changed = false;
            snd_seq_event_t* event = nullptr;

            while (snd_seq_event_input (seq, &event) >= 0 && event != nullptr)
            {
                switch (event->type)
                {
                    case SND_SEQ_EVENT_CLIENT_START:
                    case SND_SEQ_EVENT_CLIENT_EXIT:
                    case SND_SEQ_EVENT_PORT_START:
                    case SND_SEQ_EVENT_PORT_EXIT:
                    case SND_SEQ_EVENT_PORT_CHANGE:
                        changed = true;
                        break;
                    default:
                        break;
                }

                event = nullptr;
            }

            if (changed)
                Shared::postChange (shared);
        }
    }

    void close()
    {
        if (wakeUp >= 0)
            ::close (wakeUp);

        if (seq != nullptr)
            snd_seq_close (seq);

        wakeUp = -1;
        seq = nullptr;
    }

    snd_seq_t* seq = nullptr;
    int wakeUp = -1;
    std::thread reader;
   #endif

    std::shared_ptr<Shared> shared;
};

//==============================================================================
/** Windows: WM_DEVICECHANGE (a device arrived or went, the device tree changed) as a hidden
    top-level window of JUCE's hears it on the message thread; JUCE waits half a second for the
    system's device lists to catch up, and a burst gives one call. WinMM sends no news of its
    own, so this is how a MIDI interface plugged in or out shows in the lists. */
#if JUCE_WINDOWS
class MidiDeviceWatch::WindowsDeviceChanges final : private juce::DeviceChangeDetector
{
public:
    explicit WindowsDeviceChanges (std::shared_ptr<Shared> s)
        : juce::DeviceChangeDetector (L"quillhorn1 device watch"), shared (std::move (s)) {}

private:
    void systemDeviceChanged() override { Shared::postChange (shared); }

    std::shared_ptr<Shared> shared;
};
#else
class MidiDeviceWatch::WindowsDeviceChanges final {};
#endif

//==============================================================================
class MidiDeviceWatch::JackRetry final : public juce::Timer
{
public:
    explicit JackRetry (MidiDeviceWatch& w) : watch (w) {}
    ~JackRetry() override { stopTimer(); }
    void timerCallback() override { watch.lookForJackServer(); }

private:
    MidiDeviceWatch& watch;
};

//==============================================================================
MidiDeviceWatch::MidiDeviceWatch (LogSink& l, std::shared_ptr<jack::JackMidiClient> jackClient, std::function<void()> devicesChanged)
    : log (l), jack (std::move (jackClient)), shared (std::make_shared<Shared>())
{
    shared->devicesChanged = std::move (devicesChanged);
    shared->serverGone = [this] (const std::string& reason) { jackServerGone (reason); };
    retry = std::make_unique<JackRetry> (*this);

    jack->setGraphChangeHandler ([s = shared] { Shared::postChange (s); });
    jack->setServerGoneHandler ([s = shared] (const std::string& reason)
    {
        juce::MessageManager::callAsync ([s, reason]
        {
            if (s->alive.load())
                s->serverGone (reason);
        });
    });

    alsa = std::make_unique<AlsaAnnouncements> (shared);

   #if JUCE_WINDOWS
    windows = std::make_unique<WindowsDeviceChanges> (shared);
   #endif
}

MidiDeviceWatch::~MidiDeviceWatch()
{
    shared->alive.store (false);
    alsa.reset();
    windows.reset();
    retry.reset();
}

void MidiDeviceWatch::jackServerGone (const std::string& reason)
{
    log.writeLine ("JACK server gone: " + (reason.empty() ? std::string ("no reason given") : reason));

    // The ports of the dead client report themselves gone without a call to JACK; the client
    // itself is closed by the first retry, once the server has had time to finish leaving.
    shared->devicesChanged();
    retry->startTimer (jackRetryIntervalMs);
}

void MidiDeviceWatch::lookForJackServer()
{
    if (! jack->reconnect())
        return;

    retry->stopTimer();
    log.writeLine ("JACK server back");
    shared->devicesChanged();
}

} // namespace quill
