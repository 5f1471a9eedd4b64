#include "LogSink.h"

#include <cstdio>

namespace quill
{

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

void StdoutLogSink::flush()
{
    if (pending.empty())
        return;

    std::fwrite (pending.data(), 1, pending.size(), stdout);
    std::fflush (stdout);
    pending.clear();
}

} // namespace quill
