#include "core/platform/LogSink.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace quill
{

StdoutLogSink::StdoutLogSink (bool quietLog, ClockMs clock)
    : isQuiet (quietLog), clockMs (std::move (clock))
{
    if (! clockMs)
        clockMs = []
        {
            using namespace std::chrono;
            return (std::uint32_t) duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
        };
}

void StdoutLogSink::writeLine (const std::string& line)
{
    pending += line;
    pending += '\n';

    if (depth == 0)
        flush();
}

void StdoutLogSink::endBatch()
{
    if (depth > 0 && --depth == 0)
        flush();
}

void StdoutLogSink::endBatchThatMayWait()
{
    if (depth == 0 || --depth > 0 || pending.empty())
        return;

    const auto now = clockMs();

    if (! waitingSinceMs.has_value())
        waitingSinceMs = now;

    // Later minus earlier, unsigned, copes with the clock's wrap.
    if (now - *waitingSinceMs >= longestWaitMs || pending.size() >= mostBytesWaiting)
        flush();
}

void StdoutLogSink::flush()
{
    waitingSinceMs.reset();

    if (pending.empty())
        return;

    std::fwrite (pending.data(), 1, pending.size(), stdout);
    std::fflush (stdout);
    pending.clear();
}

} // namespace quill
