#include "shell/app/MessageLoop.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <utility>
#include <vector>

#include <poll.h>

namespace
{
    /** The descriptors JUCE's event loop watches, read again whenever one comes or goes. */
    class WatchedDescriptors final : private juce::LinuxEventLoopInternal::Listener
    {
    public:
        WatchedDescriptors()  { juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this); }
        ~WatchedDescriptors() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

        std::vector<pollfd>& current()
        {
            if (changed.exchange (false))
            {
                descriptors.clear();

                for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                    descriptors.push_back ({ fd, POLLIN, 0 });
            }

            return descriptors;
        }

        bool haveChanged() const noexcept { return changed.load(); }

    private:
        // Called by whichever thread adds or removes a descriptor.
        void fdCallbacksChanged() override { changed = true; }

        std::atomic<bool> changed { true };
        std::vector<pollfd> descriptors;
    };
}

void MessageLoop::runUntilQuit()
{
    auto* messageManager = juce::MessageManager::getInstance();

    {
        WatchedDescriptors watched;

        // Wakes every two seconds at most, as JUCE's loop does.
        constexpr int longestSleepMs = 2000;

        while (! messageManager->hasStopMessageBeenSent())
        {
            auto& descriptors = watched.current();

            if (::poll (descriptors.data(), (nfds_t) descriptors.size(), longestSleepMs) <= 0)
                continue;

            for (auto& descriptor : descriptors)
            {
                if (std::exchange (descriptor.revents, 0) == 0)
                    continue;

                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (descriptor.fd);

                // A callback that added or removed a descriptor may have closed one found ready
                // here, and its number may already belong to another: poll again first.
                if (watched.haveChanged() || messageManager->hasStopMessageBeenSent())
                    break;
            }
        }
    }

    // The quit message is on its way. JUCE's own loop delivers it and whatever was posted before
    // it, and returns.
    messageManager->runDispatchLoop();
}

#else

void MessageLoop::runUntilQuit()
{
    juce::MessageManager::getInstance()->runDispatchLoop();
}

#endif
