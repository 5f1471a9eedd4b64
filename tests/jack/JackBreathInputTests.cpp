// The breath microphone under JACK, against a real JACK server (dummy driver): a client of the
// test's own plays noise bursts into "quillhorn1:breath_in", and the levels that reach the
// message-thread side are read back.

#include "jack/JackBreathInput.h"
#include "JackTestRig.h"
#include "NoiseSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace quill::jack::test
{
namespace
{

class JackBreath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! toolInstalled ("jackd") || ! toolInstalled ("jack_lsp"))
            GTEST_SKIP() << "jackd2 (jackd, jack_lsp) is not installed";

        library = std::make_shared<JackLibrary>();
        if (! library->isAvailable())
            GTEST_SKIP() << "libjack cannot be loaded";

        client = std::make_shared<JackMidiClient> (library);
        breath = std::make_unique<JackBreathInput> (client, microphone, [this] { wakes.fetch_add (1); });
    }

    /** Reads the levels the input posts until one satisfies the condition (bounded). */
    template <typename Condition>
    bool waitForLevel (Condition condition)
    {
        return waitUntil ([&]
        {
            const int level = microphone.takeLevel();
            if (level >= 0)
                lastLevel = level;
            return condition (lastLevel);
        });
    }

    /** Whether the server lists our breath port, and what it is connected to. */
    std::vector<std::string> breathConnections()
    {
        std::vector<std::string> result;
        int status = 0;
        Client* probe = library->client_open ("quillprobe", optionNoStartServer, &status);

        if (probe == nullptr)
            return { "(no server)" };

        if (Port* port = library->port_by_name (probe, "quillhorn1:breath_in"))
        {
            result.emplace_back ("quillhorn1:breath_in");
            for (const char* capture : { "system:capture_1", "system:capture_2", "quillblow:out" })
                if (library->port_connected_to (port, capture) != 0)
                    result.emplace_back (capture);
        }

        library->client_close (probe);
        return result;
    }

    JackTestServer server;
    std::shared_ptr<JackLibrary> library;
    std::shared_ptr<JackMidiClient> client;
    std::atomic<int> wakes { 0 };
    BreathPipeline::Microphone microphone;
    std::unique_ptr<JackBreathInput> breath;
    int lastLevel = 0;
};

TEST_F (JackBreath, ThePortListensToTheFirstCaptureAndFollowsNoiseBurstsByLoudness)
{
    ASSERT_TRUE (server.start()) << "jackd did not come up; see " << server.logFile();

    NoiseSource blow (library, "quillblow");
    ASSERT_TRUE (blow.isOpen());

    std::string error;
    ASSERT_TRUE (breath->start (error)) << error;
    EXPECT_TRUE (breath->isRunning());
    EXPECT_EQ (breath->portFullName(), "quillhorn1:breath_in");
    EXPECT_EQ (breath->capturePort(), "system:capture_1");
    EXPECT_EQ (breath->sampleRate(), 48000u);
    EXPECT_TRUE (breath->start (error)) << "a second start is harmless";

    ASSERT_TRUE (blow.connectTo ("quillhorn1:breath_in"));
    EXPECT_EQ (breathConnections(), (std::vector<std::string> { "quillhorn1:breath_in", "system:capture_1", "quillblow:out" }));

    // The floor is measured on the source's hiss at -90 dBFS (the quietest floor there is; the
    // dummy driver's digital silence is none); the widest range makes the loudness steps easy to
    // tell apart: 0 up to 66 dB above it, 127 at 66 dB.
    microphone.setSensitivity (0);
    blow.play (-90.0);
    ASSERT_TRUE (blow.waitSeconds (0.6));
    EXPECT_EQ (microphone.takeLevel() > 0, false) << "the hiss reads 0";

    struct Step { double db; int low; int high; };
    const Step steps[] = {
        { -60.0, 40, 62 },   // 30 dB above the floor: about 51
        { -40.0, 82, 104 },  // 50 dB: about 93
        { -300.0, 0, 0 },    // the breath stops
        { -20.0, 120, 127 },
        { -300.0, 0, 0 },
    };

    for (const auto& step : steps)
    {
        blow.play (step.db);
        EXPECT_TRUE (waitForLevel ([&] (int l) { return l >= step.low && l <= step.high; }))
            << step.db << " dBFS read " << lastLevel;
    }

    EXPECT_GT (wakes.load(), 0) << "the message thread is woken for changes";

    breath->stop();
    EXPECT_FALSE (breath->isRunning());
    EXPECT_TRUE (breathConnections().empty()) << "the port is gone";
    EXPECT_EQ (breath->portFullName(), "");
}

TEST_F (JackBreath, WithoutAServerItDoesNotStartAndAServerThatComesBackGetsThePortAgain)
{
    std::string error;
    EXPECT_FALSE (breath->start (error));
    EXPECT_EQ (error, "no JACK server is running");
    EXPECT_FALSE (breath->isRunning());

    ASSERT_TRUE (server.start()) << "jackd did not come up; see " << server.logFile();
    ASSERT_TRUE (breath->start (error)) << error;
    microphone.setSensitivity (0);

    {
        NoiseSource blow (library, "quillblow");
        ASSERT_TRUE (blow.isOpen());
        ASSERT_TRUE (blow.connectTo ("quillhorn1:breath_in"));
        blow.play (-90.0);
        ASSERT_TRUE (blow.waitSeconds (0.6));
        blow.play (-40.0);
        EXPECT_TRUE (waitForLevel ([] (int l) { return l > 80; })) << lastLevel;

        // The breath grows, and the server goes before that level is read: the input stops
        // running (its owner reads that as the breath gone) and a start now fails without
        // touching the dead client.
        blow.play (-20.0);
        ASSERT_TRUE (blow.waitSeconds (0.1));
        server.stop();
        ASSERT_TRUE (waitUntil ([&] { return ! breath->isRunning(); }));
    }

    EXPECT_FALSE (breath->start (error));

    ASSERT_TRUE (server.start());
    ASSERT_TRUE (waitUntil ([&] { return client->reconnect(); }));
    ASSERT_TRUE (breath->start (error)) << error;
    EXPECT_EQ (microphone.takeLevel(), -1) << "no level of the breath before the server went";
    microphone.setSensitivity (0);
    EXPECT_EQ (microphone.sensitivity(), 0);
    EXPECT_EQ (breathConnections(), (std::vector<std::string> { "quillhorn1:breath_in", "system:capture_1" }));

    NoiseSource blow (library, "quillblow");
    ASSERT_TRUE (blow.isOpen());
    ASSERT_TRUE (blow.connectTo ("quillhorn1:breath_in"));
    blow.play (-90.0);
    ASSERT_TRUE (blow.waitSeconds (0.6)) << "a new floor is measured";
    EXPECT_EQ (microphone.takeLevel(), -1) << "the hiss";
    lastLevel = 0; // what was read before the server went
    blow.play (-40.0);
    EXPECT_TRUE (waitForLevel ([] (int l) { return l > 80; })) << lastLevel;
    blow.play (-300.0);
    EXPECT_TRUE (waitForLevel ([] (int l) { return l == 0; })) << lastLevel;
}

TEST_F (JackBreath, ASourceConnectedOrDisconnectedLaterHasItsFloorMeasuredAndItsHissPlaysNothing)
{
    ASSERT_TRUE (server.start()) << "jackd did not come up; see " << server.logFile();
    std::string error;
    ASSERT_TRUE (breath->start (error)) << error;

    // A microphone in a room with hiss at -55 dBFS, connected after start-up: the capture port's
    // silence before it was no floor, and its hiss reads nothing; a breath over it does.
    NoiseSource room (library, "quillblow");
    ASSERT_TRUE (room.isOpen());
    room.play (-55.0);
    ASSERT_TRUE (room.waitSeconds (0.6));
    ASSERT_TRUE (room.connectTo ("quillhorn1:breath_in"));

    int loudest = 0;
    const auto target = room.frames() + 48000;
    waitUntil ([&]
    {
        loudest = std::max (loudest, microphone.takeLevel());
        return room.frames() >= target;
    });
    EXPECT_EQ (loudest, 0) << "a second of the room's hiss";

    room.play (-15.0);
    EXPECT_TRUE (waitForLevel ([] (int l) { return l > 100; })) << lastLevel;
    room.play (-55.0);
    EXPECT_TRUE (waitForLevel ([] (int l) { return l == 0; })) << lastLevel;

    // The source goes mid-breath: the breath ends, and what is left (silence) is no floor, so a
    // louder room connected next is measured afresh, not heard as breath.
    room.play (-15.0);
    EXPECT_TRUE (waitForLevel ([] (int l) { return l > 100; })) << lastLevel;
    ASSERT_TRUE (room.disconnectFrom ("quillhorn1:breath_in"));
    EXPECT_TRUE (waitForLevel ([] (int l) { return l == 0; })) << lastLevel;

    NoiseSource fan (library, "quillfan");
    ASSERT_TRUE (fan.isOpen());
    fan.play (-45.0);
    ASSERT_TRUE (fan.waitSeconds (0.2));
    ASSERT_TRUE (fan.connectTo ("quillhorn1:breath_in"));
    loudest = 0;
    const auto fanTarget = fan.frames() + 48000;
    waitUntil ([&]
    {
        loudest = std::max (loudest, microphone.takeLevel());
        return fan.frames() >= fanTarget;
    });
    EXPECT_EQ (loudest, 0) << "a second of the louder room";
    fan.play (-5.0);
    EXPECT_TRUE (waitForLevel ([] (int l) { return l > 100; })) << lastLevel;
}

} // namespace
} // namespace quill::jack::test
