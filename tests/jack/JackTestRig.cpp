#include "JackTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quill::jack::test
{

namespace
{
    std::atomic<int> instanceCounter { 0 };

    std::string scratchDirectory()
    {
        std::string base = "/tmp/quill-jack-tests-" + std::to_string (getpid());
        mkdir (base.c_str(), 0700);
        return base;
    }

    int runQuietly (const std::vector<std::string>& arguments)
    {
        ChildProcess child;
        if (! child.start (arguments, "/dev/null"))
            return -1;

        return child.wait();
    }
}

bool toolInstalled (const std::string& name)
{
    const char* path = std::getenv ("PATH");
    std::stringstream dirs (path != nullptr ? path : "/usr/bin:/bin");

    for (std::string dir; std::getline (dirs, dir, ':');)
        if (! dir.empty() && access ((dir + "/" + name).c_str(), X_OK) == 0)
            return true;

    return false;
}

bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

//==============================================================================
bool ChildProcess::start (const std::vector<std::string>& arguments, const std::string& outputFile)
{
    stop();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    pid_t child = -1;
    const int result = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        return false;

    pid = child;
    return true;
}

bool ChildProcess::isRunning()
{
    if (pid <= 0)
        return false;

    int status = 0;
    if (waitpid (pid, &status, WNOHANG) == pid)
    {
        pid = -1;
        return false;
    }

    return true;
}

int ChildProcess::wait()
{
    if (pid <= 0)
        return -1;

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    pid = -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

void ChildProcess::stop (int signal)
{
    if (pid <= 0)
        return;

    kill (pid, signal);

    int status = 0;
    const bool exited = waitUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, std::chrono::seconds (5));

    if (! exited)
    {
        kill (pid, SIGKILL);
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    }

    pid = -1;
}

//==============================================================================
JackTestServer::JackTestServer()
    : serverName ("quilltest" + std::to_string (getpid()) + "_" + std::to_string (++instanceCounter)),
      directory (scratchDirectory())
{
    setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);
}

JackTestServer::~JackTestServer()
{
    stop();

    if (! ::testing::Test::HasFailure())
    {
        std::remove (logFile().c_str());
        rmdir (directory.c_str()); // only succeeds once nothing else is left in it
    }
}

std::string JackTestServer::logFile() const
{
    return directory + "/" + serverName + ".log";
}

bool JackTestServer::start()
{
    // No real-time scheduling, so the tests do not depend on the privileges of whoever runs them;
    // synchronous mode, so a client that is late on a busy machine delays the cycle instead of
    // missing it (and with it the MIDI events of that cycle).
    if (! jackd.start ({ "jackd", "--no-realtime", "--sync", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "256" }, logFile()))
        return false;

    return waitUntil ([&] { return jackd.isRunning() && runQuietly ({ "jack_lsp", "-s", serverName }) == 0; });
}

void JackTestServer::stop()
{
    jackd.stop();
}

//==============================================================================
MidiDump::MidiDump (std::string clientName)
    : client (std::move (clientName)), file (scratchDirectory() + "/" + client + "-" + std::to_string (++instanceCounter) + ".txt")
{
}

MidiDump::~MidiDump()
{
    stop();
    std::remove (file.c_str());
}

bool MidiDump::start()
{
    // Line-buffered, so that each message is in the file as soon as it is printed.
    return process.start ({ "stdbuf", "-oL", "jack_midi_dump", client }, file);
}

std::string MidiDump::rawOutput() const
{
    std::ifstream in (file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<WireBytes> MidiDump::messages() const
{
    // Lines look like "   0: 90 3c 46 note on  (channel  0): pitch  60, velocity  70": a frame
    // offset, a colon, the bytes in hex, then a description.
    std::vector<WireBytes> result;
    std::istringstream lines (rawOutput());

    for (std::string line; std::getline (lines, line);)
    {
        const auto colon = line.find (':');
        if (colon == std::string::npos || colon == 0)
            continue;

        const auto offset = line.substr (0, colon);
        if (offset.find_first_not_of (" 0123456789") != std::string::npos || offset.find_first_of ("0123456789") == std::string::npos)
            continue;

        WireBytes bytes;
        std::istringstream tokens (line.substr (colon + 1));

        for (std::string token; tokens >> token;)
        {
            if (token.size() != 2 || token.find_first_not_of ("0123456789abcdef") != std::string::npos)
                break;

            bytes.push_back (static_cast<std::uint8_t> (std::stoi (token, nullptr, 16)));
        }

        if (! bytes.empty())
            result.push_back (bytes);
    }

    return result;
}

std::vector<WireBytes> MidiDump::waitForMessages (std::size_t count)
{
    waitUntil ([&] { return messages().size() >= count; });
    return messages();
}

std::string describe (const std::vector<WireBytes>& messages)
{
    std::string text;
    char hex[4];

    for (const auto& m : messages)
    {
        for (std::size_t i = 0; i < m.size(); ++i)
        {
            std::snprintf (hex, sizeof (hex), "%02x", m[i]);

            if (i > 0)
                text += ' ';

            text += hex;
        }
        text += "\n";
    }

    return text;
}

} // namespace quill::jack::test
