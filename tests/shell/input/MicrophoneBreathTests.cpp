// The breath microphone as the program uses it: its levels reach the instrument through the
// breath pipeline on the message thread; a JACK server that goes mid-breath brings the level to 0
// and the port back with the server; without JACK and without a capture device it says so and
// does not listen.

#include "ShellTestSupport.h"

#include "core/Instrument.h"
#include "shell/input/MicrophoneBreath.h"
#include "shell/main_component/JuceClock.h"
#include "shell/main_component/MessageThreadTimer.h"

#include "jack/JackMidiClient.h"
#include "JackTestRig.h"
#include "NoiseSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace quill::shelltest
{
namespace
{

class RecordingLog final : public LogSink
{
public:
    void writeLine (const std::string& line) override { lines.push_back (line); }
    bool has (const std::string& line) const { return std::find (lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<std::string> lines;
};

/** Puts an environment variable back as it was. */
class SavedVariable final
{
public:
    explicit SavedVariable (const char* n) : name (n)
    {
        if (const char* value = std::getenv (n))
            saved = value;
    }

    ~SavedVariable()
    {
        if (saved)
            setenv (name, saved->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

/** An instrument for the microphone to feed, with breath from the microphone: on JUCE's clock,
    its timer on the message loop as the program's is, and a log of its own. */
class BreathInstrument final : public Panel
{
public:
    BreathInstrument() { instrument.setBreathSource (BreathSource::mic); }
    ~BreathInstrument() override { timer.stop(); }

    void repaint() override {}
    void startTimer (int intervalMs) override { timer.start (intervalMs); }
    void stopTimer() override { timer.stop(); }
    void setToggleState (Toggle, bool) override {}
    void setToggleText (Toggle, const std::string&) override {}
    void showTransposition (Transposition) override {}
    void setExpressionSliderValueNotifying (int) override {}
    void pauseMessageThread (int) override {}
    void requestQuit() override {}

    JuceClock clock;
    RecordingLog log;
    Instrument instrument { clock, log, *this };
    MessageThreadTimer timer { [this] { instrument.timerCallback(); } };
};

/** The levels the breath pipeline gives the instrument. */
struct Levels
{
    std::vector<int> seen;
    bool allOnMessageThread = true;

    explicit Levels (Instrument& instrument)
    {
        instrument.breathPipeline().onLevelPassed = [this, &instrument]
        {
            allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            seen.push_back (instrument.breath.level());
        };
    }

    int last() const { return seen.empty() ? 0 : seen.back(); }
};

class MicrophoneBreathTest : public ::testing::Test
{
protected:
    SavedVariable server { "JACK_DEFAULT_SERVER" };
    SavedVariable noStart { "JACK_NO_START_SERVER" };
};

TEST_F (MicrophoneBreathTest, UnderJackTheLevelReachesTheCallbackAndAServerThatGoesMidBreathBringsItToZero)
{
    using namespace quill::jack::test;

    if (! toolInstalled ("jackd") || ! toolInstalled ("jack_lsp"))
        GTEST_SKIP() << "jackd2 is not installed";

    JackTestServer jackServer;
    ASSERT_TRUE (jackServer.start()) << "jackd did not come up; see " << jackServer.logFile();

    auto library = std::make_shared<jack::JackLibrary>();
    auto client = std::make_shared<jack::JackMidiClient> (library);
    RecordingLog log;
    BreathInstrument target;
    Levels levels (target.instrument);

    {
        MicrophoneBreath breath (log, client, target.instrument.breathPipeline());
        std::vector<bool> listeningWhenChanged; // what the panel would show each time it is told
        breath.onSourceChanged = [&] { listeningWhenChanged.push_back (breath.isListening()); };
        target.instrument.breathPipeline().microphone().setSensitivity (0);
        ASSERT_TRUE (breath.start());
        EXPECT_TRUE (breath.isListening());
        EXPECT_EQ (log.lines, (std::vector<std::string> { "Breath microphone: JACK quillhorn1:breath_in <- system:capture_1" }));

        auto blow = std::make_unique<NoiseSource> (library, "quillblow");
        ASSERT_TRUE (blow->isOpen());
        ASSERT_TRUE (blow->connectTo ("quillhorn1:breath_in"));
        blow->play (-90.0);
        ASSERT_TRUE (blow->waitSeconds (0.6)); // the floor is measured on the hiss

        blow->play (-40.0);
        pumpMessages (10000, [&] { return levels.last() > 80; });
        EXPECT_GT (levels.last(), 80);
        EXPECT_EQ (target.instrument.breath.level(), levels.last());

        blow->play (-300.0);
        pumpMessages (10000, [&] { return levels.last() == 0; });
        EXPECT_EQ (levels.last(), 0);

        // The player blows, and the server goes.
        blow->play (-30.0);
        pumpMessages (10000, [&] { return levels.last() > 80; });
        ASSERT_GT (levels.last(), 80);

        blow.reset();
        jackServer.stop();
        pumpMessages (10000, [&] { return log.has ("Breath microphone lost"); });
        EXPECT_TRUE (log.has ("Breath microphone lost"));
        EXPECT_EQ (levels.last(), 0) << "no breath is left standing";
        EXPECT_FALSE (breath.isListening());

        // The server comes back; once the program's client has reconnected, so does the port.
        ASSERT_TRUE (jackServer.start());
        ASSERT_TRUE (waitUntil ([&] { return client->reconnect(); }));
        pumpMessages (10000, [&] { return breath.isListening(); });
        EXPECT_TRUE (log.has ("Breath microphone back: JACK quillhorn1:breath_in <- system:capture_1"));
        EXPECT_EQ (listeningWhenChanged, (std::vector<bool> { false, true })) << "told when lost, then when back";

        blow = std::make_unique<NoiseSource> (library, "quillblow");
        ASSERT_TRUE (blow->isOpen());
        ASSERT_TRUE (blow->connectTo ("quillhorn1:breath_in"));
        blow->play (-90.0);
        ASSERT_TRUE (blow->waitSeconds (0.6));
        blow->play (-40.0);
        pumpMessages (10000, [&] { return levels.last() > 80; });
        EXPECT_GT (levels.last(), 80) << "the sensitivity is kept";

        breath.stop();
        EXPECT_EQ (levels.last(), 0) << "stopping brings the breath to 0";
        EXPECT_FALSE (breath.isListening());
        EXPECT_EQ (breath.source(), "");
    }

    EXPECT_TRUE (levels.allOnMessageThread);
    for (size_t i = 1; i < levels.seen.size(); ++i)
        EXPECT_NE (levels.seen[i], levels.seen[i - 1]) << "only changes are handed on";
}

TEST_F (MicrophoneBreathTest, WithoutJackAndWithoutACaptureDeviceItSaysWhyAndDoesNotListen)
{
    if (juce::File ("/dev/snd").isDirectory())
        GTEST_SKIP() << "this machine has sound devices";

    setenv ("JACK_DEFAULT_SERVER", ("quillnoserver" + std::to_string (getpid())).c_str(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);

    RecordingLog log;
    BreathInstrument target;
    Levels levels (target.instrument);
    MicrophoneBreath breath (log, std::make_shared<jack::JackMidiClient>(), target.instrument.breathPipeline());

    EXPECT_FALSE (breath.start());
    EXPECT_FALSE (breath.isListening());
    ASSERT_EQ (log.lines.size(), 1u);
    EXPECT_EQ (log.lines[0].rfind ("Breath microphone: none (JACK: no JACK server is running; system: ", 0), 0u) << log.lines[0];
    pumpMessages (600);
    EXPECT_TRUE (levels.seen.empty());
    breath.stop();
    EXPECT_TRUE (levels.seen.empty()) << "a level of 0 is no news";
}

} // namespace
} // namespace quill::shelltest
