// The application's message loop: it calls the callbacks of descriptors added while it runs, and
// once the quit is asked for it still delivers what was posted before the quit message.

#include "shell/app/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    /** Runs the loop in a process of its own (asking the quit cannot be undone) and ends it with
        status 0 when the loop went as expected. */
    [[noreturn]] void runLoopAndExit()
    {
        // A loop that never calls the new descriptor back would wait for ever.
        alarm (10);

        static std::vector<std::string> seen;
        static int pipeEnds[2] = { -1, -1 };

        if (pipe (pipeEnds) != 0)
            std::_Exit (2);

        juce::MessageManager::callAsync ([]
        {
            seen.push_back ("message");

            // A descriptor that comes while the loop runs, already readable.
            juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [] (int fd)
            {
                char byte = 0;
                [[maybe_unused]] const auto bytesRead = read (fd, &byte, 1);
                seen.push_back ("new descriptor");
                juce::LinuxEventLoop::unregisterFdCallback (fd);

                // Posted before the quit message: it must still arrive.
                juce::MessageManager::callAsync ([] { seen.push_back ("posted before the quit"); });
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });

            [[maybe_unused]] const auto bytesWritten = write (pipeEnds[1], "x", 1);
        });

        MessageLoop::runUntilQuit();

        const std::vector<std::string> expected { "message", "new descriptor", "posted before the quit" };
        std::_Exit (seen == expected ? 0 : 1);
    }
}

TEST (MessageLoop, CallsNewDescriptorsBackAndDeliversWhatWasPostedBeforeTheQuit)
{
   #if JUCE_LINUX || JUCE_BSD
    // A fresh process: a forked one would share JUCE's message queue socket with this one.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (runLoopAndExit(), testing::ExitedWithCode (0), "");
   #else
    GTEST_SKIP() << "the loop is JUCE's own here";
   #endif
}
