#pragma once

#include <string>

namespace quill
{

/** Diagnostic output: every line is written whole, followed by a newline, then flushed. */
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void writeLine (const std::string& line) = 0;
};

/** The production sink: standard output. */
class StdoutLogSink final : public LogSink
{
public:
    void writeLine (const std::string& line) override;
};

} // namespace quill
