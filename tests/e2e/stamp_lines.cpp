// Copies standard input to standard output line by line, each line prefixed with the time it
// arrived: microseconds of the system's monotonic clock and a blank. Every line is flushed at
// once, so two stamped streams (the app's log and a MIDI monitor's output) share one time base.
//
//   some-program | stamp_lines > stamped.txt
//   stamp_lines --now        prints the current time on the same clock

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
    long long microsecondsNow()
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return (long long) now.tv_sec * 1000000LL + now.tv_nsec / 1000;
    }
}

int main (int argc, char** argv)
{
    if (argc == 2 && std::strcmp (argv[1], "--now") == 0)
    {
        std::printf ("%lld\n", microsecondsNow());
        return 0;
    }

    char buffer[4096];
    bool atLineStart = true;

    while (std::fgets (buffer, sizeof (buffer), stdin) != nullptr)
    {
        if (atLineStart)
            std::printf ("%lld ", microsecondsNow());

        std::fputs (buffer, stdout);

        // A line longer than the buffer arrives in pieces; only its first piece gets a stamp.
        const auto length = std::strlen (buffer);
        atLineStart = length > 0 && buffer[length - 1] == '\n';

        if (atLineStart)
            std::fflush (stdout);
    }

    std::fflush (stdout);
    return 0;
}
