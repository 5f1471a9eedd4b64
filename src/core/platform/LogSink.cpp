#include "LogSink.h"

#include <cstdio>

namespace quill
{

void StdoutLogSink::writeLine (const std::string& line)
{
    std::fwrite (line.data(), 1, line.size(), stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
}

} // namespace quill
