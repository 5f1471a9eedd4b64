// The log: a quiet log keeps the lines a user reads (start-up, devices, errors) and the
// instrument writes nothing else to it, however long it plays; the standard-output sink writes a
// batch of lines with one flush at its end, every line outside a batch at once, and the lines of
// batches that may wait with a later write, within its bounds.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

namespace quill::test
{
namespace
{

TEST (QuietLog, KeepsDevicesAndDropsEveryPlayingLine)
{
    Rig rig (false);
    rig.log.quietLog = true;

    FakeCatalogue catalogue (rig.clock, rig.wire);
    catalogue.addOutput ("Synth");
    rig.instrument.connectMidiDevicesAtStartup (catalogue);
    ASSERT_TRUE (rig.instrument.hasOpenOutput());
    EXPECT_TRUE (rig.log.contains ("MIDI Output Device Opened: Synth")) << rig.log.dump();
    rig.log.clear();

    // A held note with the keyboard repeating, a legato change, a duplicate refused, controls.
    rig.press ("asdf");
    for (int i = 0; i < 100; ++i) { rig.advance (30); rig.repeatKey ('f'); }
    rig.release ("a");
    rig.advance (200);
    rig.instrument.onLatencyChanged (50);
    rig.press ("q"); rig.release ("q"); rig.press ("q"); rig.release ("q");
    rig.releaseAll();
    rig.advance (1000);

    EXPECT_FALSE (rig.wire.messages.empty()) << "it played";
    EXPECT_TRUE (rig.log.lines.empty()) << rig.log.dump();
}

/** Standard output redirected to a file while it lives; what reached the file itself (not what
    waits in a buffer) can be read at any moment. */
class RedirectedStdout
{
public:
    RedirectedStdout()
    {
        std::fflush (stdout);
        file = std::tmpfile();
        saved = ::dup (STDOUT_FILENO);
        ::dup2 (::fileno (file), STDOUT_FILENO);
    }

    ~RedirectedStdout()
    {
        std::fflush (stdout);
        ::dup2 (saved, STDOUT_FILENO);
        ::close (saved);
        std::fclose (file);
    }

    std::string written() const
    {
        std::string text;
        char buffer[256];
        ssize_t n = 0;

        while ((n = readAt (text.size(), buffer, sizeof buffer)) > 0)
            text.append (buffer, (std::size_t) n);

        return text;
    }

private:
    ssize_t readAt (std::size_t offset, char* buffer, std::size_t size) const
    {
       #if defined (_WIN32)
        // Windows has no pread. Reading to the end leaves the shared offset at the end, where
        // the next write to standard output goes anyway.
        ::lseek (::fileno (file), (off_t) offset, SEEK_SET);
        return ::read (::fileno (file), buffer, (unsigned int) size);
       #else
        return ::pread (::fileno (file), buffer, size, (off_t) offset);
       #endif
    }

    std::FILE* file = nullptr;
    int saved = -1;
};

TEST (StdoutLog, ABatchIsWrittenWhenItsOutermostScopeEnds)
{
    std::string atOnce, heldBack, atEnd;

    {
        RedirectedStdout out;
        StdoutLogSink sink;
        sink.writeLine ("before");
        atOnce = out.written();

        {
            LogBatch outer (sink);
            sink.writeLine ("one");

            {
                LogBatch inner (sink);
                sink.writeLine ("two");
            }

            heldBack = out.written();
            sink.writeLine ("three");
        }

        atEnd = out.written();
    }

    EXPECT_EQ (atOnce, "before\n") << "outside a batch a line goes out at once";
    EXPECT_EQ (heldBack, "before\n") << "held back until the outer batch ends";
    EXPECT_EQ (atEnd, "before\none\ntwo\nthree\n");
}

TEST (StdoutLog, AFlushWritesWhatAnOpenBatchHoldsBackAndTheBatchGoesOn)
{
    // The display's end: the process ends from inside an event whose batch never closes.
    std::string flushed, afterFlush, atEnd;

    {
        RedirectedStdout out;
        StdoutLogSink sink;

        {
            LogBatch batch (sink);
            sink.writeLine ("held");
            sink.flush();
            flushed = out.written();
            sink.writeLine ("later");
            afterFlush = out.written();
        }

        atEnd = out.written();
    }

    EXPECT_EQ (flushed, "held\n");
    EXPECT_EQ (afterFlush, "held\n") << "the batch still holds what comes after the flush";
    EXPECT_EQ (atEnd, "held\nlater\n");
}

TEST (StdoutLog, LinesThatMayWaitGoOutWithTheNextWriteOrOnceTheyHaveWaitedTheirLongest)
{
    std::uint32_t nowMs = 1000;
    const auto clock = [&] { return nowMs; };

    const auto mayWait = [] (StdoutLogSink& sink, const std::string& line)
    {
        sink.beginBatch();
        sink.writeLine (line);
        sink.endBatchThatMayWait();
    };

    struct Case
    {
        const char* what;
        std::function<void (StdoutLogSink&)> after; ///< what happens after two batches that may wait
        std::string written;
    };

    const std::vector<Case> cases {
        { "still within the bound", [&] (StdoutLogSink& sink) { nowMs += StdoutLogSink::longestWaitMs - 101; mayWait (sink, "c"); }, "" },
        { "a batch that may not wait", [] (StdoutLogSink& sink) { LogBatch batch (sink); sink.writeLine ("c"); }, "a\nb\nc\n" },
        { "a line outside a batch", [] (StdoutLogSink& sink) { sink.writeLine ("c"); }, "a\nb\nc\n" },
        { "a flush", [] (StdoutLogSink& sink) { sink.flush(); }, "a\nb\n" },
        { "the bound reached", [&] (StdoutLogSink& sink) { nowMs += StdoutLogSink::longestWaitMs - 100; mayWait (sink, "c"); }, "a\nb\nc\n" },
        { "the clock wrapped past the bound", [&] (StdoutLogSink& sink) { nowMs = StdoutLogSink::longestWaitMs - 1; mayWait (sink, "c"); }, "a\nb\nc\n" },
        { "too much waiting", [&] (StdoutLogSink& sink) { mayWait (sink, std::string (StdoutLogSink::mostBytesWaiting, 'c')); },
          "a\nb\n" + std::string (StdoutLogSink::mostBytesWaiting, 'c') + "\n" },
        { "a batch inside one that may wait", [&] (StdoutLogSink& sink)
          {
              sink.beginBatch();
              { LogBatch inner (sink); sink.writeLine ("c"); }
              sink.endBatchThatMayWait();
          }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        nowMs = 4294967000u; // the first line waits from here, near the wrap of the 32-bit clock
        RedirectedStdout out;
        std::string atEnd;

        {
            StdoutLogSink sink (false, clock);
            mayWait (sink, "a");
            nowMs += 100;
            mayWait (sink, "b");
            ASSERT_EQ (out.written(), "");
            c.after (sink);
            EXPECT_EQ (out.written(), c.written);
        }

        EXPECT_EQ (out.written().substr (0, 4), "a\nb\n") << "nothing is lost when the sink goes";
    }
}

TEST (LineWriter, WritesLinesAsTheirPartsReadEvenWhenTheSinkWritesOneOfItsOwn)
{
    // A sink that, for the first line it gets, has a line of its own written through the same
    // writer before it keeps the first: both must come out whole.
    struct EchoingSink final : LogSink
    {
        void writeLine (const std::string& line) override
        {
            if (writer != nullptr && lines.empty() && ! echoed)
            {
                echoed = true;
                writer->write (*this, "echo of ", line.size(), " characters");
            }

            lines.push_back (line);
        }

        LineWriter* writer = nullptr;
        bool echoed = false;
        std::vector<std::string> lines;
    };

    LineWriter writer;
    EchoingSink sink;
    sink.writer = &writer;
    writer.write (sink, "note ", 68, " at ", std::uint32_t { 4294967295u }, ", ", -1, " left, ", std::size_t { 4 }, " keys");
    writer.write (sink, std::string ("a"), "b");

    const std::vector<std::string> expected { "echo of 38 characters", "note 68 at 4294967295, -1 left, 4 keys", "ab" };
    EXPECT_EQ (sink.lines, expected);
    EXPECT_EQ (line ("note ", 68, " at ", std::uint32_t { 4294967295u }, ", ", -1, " left, ", std::size_t { 4 }, " keys"), expected[1]);
}

} // namespace
} // namespace quill::test
