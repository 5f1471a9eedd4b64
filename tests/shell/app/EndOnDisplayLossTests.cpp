// The end of the display: the handler's work runs once, writes its line first, survives a
// cleanup that throws or comes back into it, and ends a process whose X connection breaks.

#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "shell/app/EndOnDisplayLoss.h"
#include "shell/main_component/MainComponent.h"

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

class EndOnDisplayLossTest : public testing::Test
{
protected:
    void SetUp() override    { EndOnDisplayLoss::resetForTests(); }
    void TearDown() override { EndOnDisplayLoss::setCleanup ({}); EndOnDisplayLoss::resetForTests(); }

    quill::test::CapturedLog log;
};

TEST_F (EndOnDisplayLossTest, WritesItsLineThenRunsTheCleanupOnceWhoeverComesBack)
{
    std::vector<std::string> steps;
    bool innerCallRan = true;

    EndOnDisplayLoss::setCleanup ([&]
    {
        steps.push_back ("cleanup after " + std::to_string (log.lines.size()) + " line(s)");
        // A cleanup that ends up in the handler again must not start over.
        innerCallRan = EndOnDisplayLoss::releaseEverything (log);
    });

    EXPECT_TRUE (EndOnDisplayLoss::releaseEverything (log));
    EXPECT_FALSE (EndOnDisplayLoss::releaseEverything (log)) << "a second connection error";

    EXPECT_EQ (steps, std::vector<std::string> { "cleanup after 1 line(s)" });
    EXPECT_FALSE (innerCallRan);
    EXPECT_EQ (log.lines, std::vector<std::string> { "Display connection lost: releasing every note and exiting" });
}

TEST_F (EndOnDisplayLossTest, ACleanupThatThrowsOrNoCleanupAtAllStillEndsTheWork)
{
    EndOnDisplayLoss::setCleanup ([] { throw std::runtime_error ("output gone"); });
    EXPECT_TRUE (EndOnDisplayLoss::releaseEverything (log));

    EndOnDisplayLoss::resetForTests();
    EndOnDisplayLoss::setCleanup ({});
    EXPECT_TRUE (EndOnDisplayLoss::releaseEverything (log));
    EXPECT_EQ (log.lines.size(), 2u);
}

TEST_F (EndOnDisplayLossTest, TheMainComponentsCleanupGoesWithIt)
{
    {
        MainComponent panel;
    }

    // Run now, a cleanup left behind would reach into the destroyed component.
    EXPECT_TRUE (EndOnDisplayLoss::releaseEverything (log));
    EXPECT_EQ (log.lines, std::vector<std::string> { EndOnDisplayLoss::logLine });
}

TEST_F (EndOnDisplayLossTest, ABrokenConnectionRunsTheCleanupAndEndsTheProcessWithStatusOne)
{
    int output[2];
    ASSERT_EQ (pipe (output), 0);

    std::fflush (stdout); // nothing of ours waits in the buffer the child inherits
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // The child: its standard output and the cleanup's mark go into the pipe.
        dup2 (output[1], STDOUT_FILENO);
        EndOnDisplayLoss handler;
        EndOnDisplayLoss::setCleanup ([] { quill::StdoutLogSink().writeLine ("cleanup ran"); });

        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            _exit (3);

        // Its own copy of the connection closed: the next request finds it broken.
        close (ConnectionNumber (display));
        XSync (display, False);
        _exit (4); // not reached: the handler does not return
    }

    close (output[1]);
    std::string written;
    char buffer[256];

    for (ssize_t n; (n = read (output[0], buffer, sizeof (buffer))) > 0;)
        written.append (buffer, (size_t) n);

    close (output[0]);

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), EndOnDisplayLoss::exitStatus);
    EXPECT_EQ (written, "Display connection lost: releasing every note and exiting\ncleanup ran\n");
}

} // namespace
