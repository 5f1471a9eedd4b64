#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace quill
{

/** Diagnostic output: every line is written whole, followed by a newline.

    A quiet sink (a desktop start) wants only the lines a user reads: start-up, devices, warnings
    and errors; the instrument then skips the per-event lines without building them. Between
    beginBatch and the matching endBatch, a sink may hold its lines back and write them out
    together at the end: one write for the burst of lines a key event or a timer tick makes.
    A batch nobody waits for (the lines of a settled chord's key repeats) may end with
    endBatchThatMayWait instead: its lines may then wait for a later batch's write. */
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void writeLine (const std::string& line) = 0;

    virtual bool quiet() const { return false; }
    virtual void beginBatch() {}
    virtual void endBatch() {}
    virtual void endBatchThatMayWait() { endBatch(); }
};

/** Keeps a batch of lines open for the life of a scope. */
class LogBatch final
{
public:
    explicit LogBatch (LogSink& s) : sink (s) { sink.beginBatch(); }
    ~LogBatch() { sink.endBatch(); }

    LogBatch (const LogBatch&) = delete;
    LogBatch& operator= (const LogBatch&) = delete;

private:
    LogSink& sink;
};

/** The production sink: standard output. Outside a batch each line is flushed as it comes; in a
    batch the lines are flushed once, when the outermost batch ends. Lines of batches that may
    wait are kept for the next write, but never longer than longestWaitMs after the first of them
    was kept, nor beyond mostBytesWaiting: on a file, each write costs the kernel an update of the
    file's times, and a held chord's repeats would otherwise write some 25 times a second. */
class StdoutLogSink final : public LogSink
{
public:
    /** Milliseconds of a monotonic clock; the default reads the steady clock. */
    using ClockMs = std::function<std::uint32_t()>;

    static constexpr std::uint32_t longestWaitMs = 500;
    static constexpr std::size_t mostBytesWaiting = 64 * 1024;

    explicit StdoutLogSink (bool quietLog = false, ClockMs clock = {});
    ~StdoutLogSink() override { flush(); }

    void writeLine (const std::string& line) override;
    bool quiet() const override { return isQuiet; }
    void setQuiet (bool quietLog) { isQuiet = quietLog; }
    void beginBatch() override { ++depth; }
    void endBatch() override;
    void endBatchThatMayWait() override;
    /** Writes what open batches hold back now, for a process about to end without returning to
        where they end (the display gone). The batches go on; what follows them waits as before. */
    void flush();

private:

    bool isQuiet = false;
    int depth = 0;
    std::string pending;
    ClockMs clockMs;
    std::optional<std::uint32_t> waitingSinceMs;
};

//==============================================================================
/** Log-line parts, appended as the instrument writes them: numbers in decimal. */
inline void appendText (std::string& out, const std::string& s) { out += s; }
inline void appendText (std::string& out, const char* s) { out += s; }

template <typename Number>
void appendDecimal (std::string& out, Number v)
{
    char digits[24];
    const auto end = std::to_chars (std::begin (digits), std::end (digits), v).ptr;
    out.append (digits, end);
}

inline void appendText (std::string& out, int v) { appendDecimal (out, v); }
inline void appendText (std::string& out, std::uint32_t v) { appendDecimal (out, v); }
inline void appendText (std::string& out, std::size_t v) { appendDecimal (out, v); }

template <typename... Parts>
void appendLine (std::string& out, const Parts&... parts)
{
    (appendText (out, parts), ...);
}

template <typename... Parts>
std::string line (const Parts&... parts)
{
    std::string result;
    appendLine (result, parts...);
    return result;
}

/** Writes lines built from their parts in one buffer kept from line to line: once it has grown
    to the longest line, a line costs no allocation (a held chord writes hundreds a second). A
    line written while another is being written (a sink that logs) gets a buffer of its own. */
class LineWriter final
{
public:
    template <typename... Parts>
    void write (LogSink& sink, const Parts&... parts)
    {
        if (writing)
        {
            sink.writeLine (line (parts...));
            return;
        }

        writing = true;
        buffer.clear();
        appendLine (buffer, parts...);
        sink.writeLine (buffer);
        writing = false;
    }

private:
    std::string buffer;
    bool writing = false;
};

/** The log as the instrument's parts write to it: per-event lines, built from their parts only
    when the sink wants them (a quiet one does not), and notices, which every sink keeps
    (start-up, devices, warnings and errors). */
class Log final
{
public:
    explicit Log (LogSink& s) : sink (s) {}

    Log (const Log&) = delete;
    Log& operator= (const Log&) = delete;

    template <typename... Parts>
    void write (const Parts&... parts)
    {
        if (! sink.quiet())
            writer.write (sink, parts...);
    }

    void notice (const std::string& text) { sink.writeLine (text); }
    bool quiet() const { return sink.quiet(); }

    LogSink& sink;

private:
    LineWriter writer;
};

} // namespace quill
