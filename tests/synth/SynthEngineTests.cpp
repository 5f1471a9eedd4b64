#include "SynthTestSupport.h"

#include "synth/SynthEngine.h"
#include "synth/SynthVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quill::synth::test
{
namespace
{

/** One engine for the whole suite (the sound font takes a while to load), reset before each case. */
class Engine : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! isReadableFile (testSoundFont()))
            return;

        std::string error;
        shared = SynthEngine::create (testSoundFont(), sampleRate, error).release();
        ASSERT_NE (shared, nullptr) << error;
    }

    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override
    {
        if (shared == nullptr)
            GTEST_SKIP() << testSoundFont() << " is not installed (scripts/setup.sh installs timgm6mb-soundfont)";

        shared->setBreathResponse (false);
        shared->reset();
    }

    SynthEngine& engine() { return *shared; }

    void send (std::initializer_list<std::uint8_t> bytes, std::int64_t timeNs = 0)
    {
        ASSERT_TRUE (engine().post (bytes.begin(), bytes.size(), timeNs));
    }

    void program (int number, int channel = 0) { send ({ std::uint8_t (0xc0 | channel), std::uint8_t (number) }); }

    /** Renders in blocks of 256 frames, every block starting "now", so every waiting message
        plays at the start of the next block. */
    std::vector<float> render (std::size_t frames, std::uint32_t block = 256)
    {
        std::vector<float> left (frames), right (frames);

        for (std::size_t done = 0; done < frames; done += block)
        {
            const auto n = (std::uint32_t) std::min<std::size_t> (block, frames - done);
            engine().render (left.data() + done, right.data() + done, n, monotonicNowNs());
        }

        return left;
    }

    static double levelDb (const std::vector<float>& samples, std::size_t from, std::size_t count)
    {
        return rmsDb (samples.data() + from, std::min (count, samples.size() - from));
    }

    static inline SynthEngine* shared = nullptr;
};

constexpr std::size_t ms (double milliseconds) { return (std::size_t) (milliseconds * sampleRate / 1000.0); }

//==============================================================================
TEST_F (Engine, SaxophonesSoundTheNoteTheyAreGivenWithinAQuarterTone)
{
    struct Case
    {
        const char* mode;
        bool alto, tenor;
        int note;
    };

    // What the instrument sends for a low (, m n), middle (a s d f) and high (w e r t) fingering
    // at concert pitch, with the Eb alto transposition (+3) and with the Bb tenor one (-2).
    const Case cases[] = {
        { "concert", false, false, 50 }, { "concert", false, false, 68 }, { "concert", false, false, 80 },
        { "Eb alto", true, false, 53 },  { "Eb alto", true, false, 71 },  { "Eb alto", true, false, 83 },
        { "Bb tenor", false, true, 48 }, { "Bb tenor", false, true, 66 }, { "Bb tenor", false, true, 78 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.mode) + " note " + std::to_string (c.note));
        engine().reset();
        program (voiceProgramFor (c.alto, c.tenor));
        send ({ 0x90, std::uint8_t (c.note), 100 });

        const auto sound = render (ms (600));
        // The steady part, after the attack.
        const auto hz = fundamentalHz (sound.data() + ms (150), sound.size() - ms (150));
        const auto cents = centsBetween (hz, noteHz (c.note));
        EXPECT_LE (std::fabs (cents), 50.0) << "measured " << hz << " Hz, expected " << noteHz (c.note) << " Hz";
        EXPECT_GT (levelDb (sound, ms (150), ms (300)), -40.0);
        RecordProperty (std::string (c.mode) + "-" + std::to_string (c.note) + "-cents", (int) std::lround (cents));
    }
}

TEST_F (Engine, TranspositionPicksTheSaxophone)
{
    EXPECT_EQ (voiceProgramFor (false, false), GmProgram::altoSax);
    EXPECT_EQ (voiceProgramFor (true, false), GmProgram::altoSax);
    EXPECT_EQ (voiceProgramFor (false, true), GmProgram::tenorSax);
}

TEST_F (Engine, VelocityShapesTheLevel)
{
    program (GmProgram::altoSax);
    send ({ 0x90, 68, 30 });
    const auto soft = render (ms (300));
    engine().reset();
    program (GmProgram::altoSax);
    send ({ 0x90, 68, 127 });
    const auto loud = render (ms (300));

    EXPECT_GT (levelDb (loud, ms (100), ms (200)), levelDb (soft, ms (100), ms (200)) + 6.0);
    EXPECT_LT (peakDb (loud.data(), loud.size()), -1.0); // no clipping at full velocity
}

TEST_F (Engine, ExpressionControllerScalesTheSoundingNote)
{
    program (GmProgram::altoSax);
    send ({ 0x90, 68, 100 });
    const auto full = render (ms (300));
    send ({ 0xb0, 11, 32 });
    const auto quiet = render (ms (300));
    send ({ 0xb0, 11, 0 });
    const auto silent = render (ms (100));

    EXPECT_LT (levelDb (quiet, ms (100), ms (200)), levelDb (full, ms (100), ms (200)) - 10.0);
    EXPECT_LT (levelDb (silent, ms (20), ms (80)), -80.0);
}

/** How bright a sound is, whatever its level: the level of what lies above 5 kHz (two
    second-order high-pass sections) against the level of the whole, in dB. */
double brightnessDb (const std::vector<float>& samples, std::size_t from, std::size_t count)
{
    const double w = 2.0 * 3.14159265358979 * 5000.0 / sampleRate, alpha = std::sin (w) / (2.0 * 0.7071);
    const double a0 = 1.0 + alpha, b0 = (1.0 + std::cos (w)) / 2.0 / a0, b1 = -(1.0 + std::cos (w)) / a0,
                 a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
    const auto end = std::min (from + count, samples.size());
    std::vector<double> signal (samples.begin(), samples.begin() + (std::ptrdiff_t) end);

    for (int section = 0; section < 2; ++section)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        for (auto& value : signal)
        {
            const double x = value, y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            value = y;
        }
    }

    const std::vector<float> high (signal.begin() + (std::ptrdiff_t) from, signal.end());
    return rmsDb (high.data(), high.size()) - rmsDb (samples.data() + from, high.size());
}

/** The largest difference between two renderings of the same length. */
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

TEST_F (Engine, BreathControllerShapesLoudnessAndBrightnessOnlyWhenTheResponseIsOn)
{
    // A held note with the breath controller at 127 and at 20, set before the note starts.
    const auto playWithBreath = [this] (std::uint8_t breath)
    {
        engine().reset();
        program (GmProgram::altoSax);
        send ({ 0xb0, 2, breath });
        send ({ 0x90, 72, 100 });
        return render (ms (400));
    };

    // FluidSynth's renderings of one note differ in the last bits from one time to the next;
    // a difference below -100 dBFS is no difference anyone hears.
    constexpr float inaudible = 1.0e-5f;

    const auto strongOff = playWithBreath (127);
    const auto weakOff = playWithBreath (20);
    ASSERT_GT (levelDb (strongOff, ms (150), ms (200)), -40.0);
    EXPECT_LT (largestDifference (strongOff, weakOff), inaudible) << "without the response, controller 2 changes nothing";

    ASSERT_TRUE (engine().setBreathResponse (true));
    const auto strong = playWithBreath (127);
    const auto weak = playWithBreath (20);
    EXPECT_NEAR (levelDb (strong, ms (150), ms (200)), levelDb (strongOff, ms (150), ms (200)), 1.0)
        << "full breath sounds as loud as the voice without the response";
    EXPECT_GT (levelDb (strong, ms (150), ms (200)), levelDb (weak, ms (150), ms (200)) + 12.0);
    EXPECT_GT (brightnessDb (strong, ms (150), ms (200)), brightnessDb (weak, ms (150), ms (200)) + 2.0);

    // Breath changes a sounding note too, and no breath at all silences it.
    send ({ 0xb0, 2, 127 });
    const auto risen = render (ms (200));
    send ({ 0xb0, 2, 0 });
    const auto stopped = render (ms (100));
    EXPECT_GT (levelDb (risen, ms (100), ms (100)), levelDb (weak, ms (150), ms (200)) + 12.0);
    EXPECT_LT (levelDb (stopped, ms (20), ms (80)), -80.0);

    // Switched off again, the voice is exactly the one that never had it.
    ASSERT_TRUE (engine().setBreathResponse (false));
    EXPECT_LT (largestDifference (playWithBreath (20), weakOff), inaudible);
}

TEST_F (Engine, UnderBreathFullBreathIsAsLoudAfterASwellAsAfterAnAttack)
{
    // What the instrument sends for one breath onset on 68: a swell rising from silence over
    // two seconds, struck as it crosses the gate (near 12) at the soft velocity of a slow rise,
    // or a tongued attack that reaches full breath in one reading and strikes at 127. Returns
    // the sound from the moment full breath is reached.
    const auto fullBreath = [this] (bool swell)
    {
        engine().reset();
        program (GmProgram::altoSax);

        if (! swell)
        {
            send ({ 0xb0, 2, 127 });
            send ({ 0x90, 68, 127 });
            return render (ms (500));
        }

        bool struck = false;

        for (int step = 1; step <= 100; ++step)
        {
            const auto breath = (std::uint8_t) (step * 127 / 100);
            send ({ 0xb0, 2, breath });

            if (! struck && breath >= 12)
            {
                send ({ 0x90, 68, 42 });
                struck = true;
            }

            render (ms (20));
        }

        return render (ms (500));
    };

    // Keys-only (no response) the velocity still decides: the soft strike stays soft.
    const auto swellKeys = fullBreath (true), attackKeys = fullBreath (false);
    EXPECT_LT (levelDb (swellKeys, ms (200), ms (250)), levelDb (attackKeys, ms (200), ms (250)) - 10.0);

    ASSERT_TRUE (engine().setBreathResponse (true));
    const auto swell = fullBreath (true), attack = fullBreath (false);
    const auto swellDb = levelDb (swell, ms (200), ms (250)), attackDb = levelDb (attack, ms (200), ms (250));
    RecordProperty ("full-breath-after-swell-dBFS", std::to_string (swellDb));
    RecordProperty ("full-breath-after-attack-dBFS", std::to_string (attackDb));
    EXPECT_NEAR (swellDb, attackDb, 2.0);
    EXPECT_GT (swellDb, -40.0);
    EXPECT_NEAR (brightnessDb (swell, ms (200), ms (250)), brightnessDb (attack, ms (200), ms (250)), 2.0)
        << "the soft strike is no darker at full breath either";
}

TEST_F (Engine, UnderBreathASlurKeepsTheLevel)
{
    // 68 struck softly at breath 100; the fingering changes to 67 under the same breath, the
    // new note-on at another velocity: before the old note-off (the overlap a wind synth reads
    // as legato) or after it.
    struct Case
    {
        const char* wire;
        bool overlap;
        std::uint8_t firstVelocity, slurVelocity;
    };

    const Case cases[] = {
        { "overlap, soft to the slider's 70", true, 41, 70 },
        { "overlap, loud to soft", true, 127, 41 },
        { "note-off first, soft to the slider's 70", false, 41, 70 },
    };

    ASSERT_TRUE (engine().setBreathResponse (true));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wire);
        engine().reset();
        program (GmProgram::altoSax);
        send ({ 0xb0, 2, 100 });
        send ({ 0x90, 68, c.firstVelocity });
        const auto before = render (ms (500));

        if (c.overlap)
        {
            send ({ 0x90, 67, c.slurVelocity });
            send ({ 0x80, 68, 64 });
        }
        else
        {
            send ({ 0x80, 68, 0 });
            send ({ 0x90, 67, c.slurVelocity });
        }

        const auto after = render (ms (500));

        // The new note starts with the saxophone's own attack, as the first one did; neither
        // that attack nor the steady level after it changes by more than 2 dB.
        const auto loudestStretch = [] (const std::vector<float>& sound)
        {
            double loudest = -200.0;
            for (std::size_t from = 0; from + ms (20) <= ms (250); from += ms (5))
                loudest = std::max (loudest, levelDb (sound, from, ms (20)));
            return loudest;
        };

        const auto change = levelDb (after, ms (250), ms (250)) - levelDb (before, ms (250), ms (250));
        RecordProperty (std::string ("slur-dB, ") + c.wire, std::to_string (change));
        EXPECT_NEAR (change, 0.0, 2.0);
        EXPECT_NEAR (loudestStretch (after), loudestStretch (before), 2.0);
    }
}

TEST_F (Engine, UnderBreathANoteOnWithVelocityZeroStillEndsTheNote)
{
    ASSERT_TRUE (engine().setBreathResponse (true));
    program (GmProgram::altoSax);
    send ({ 0xb0, 2, 127 });
    send ({ 0x90, 68, 90 });
    render (ms (300));
    send ({ 0x90, 68, 0 });
    const auto tail = render (ms (400));

    EXPECT_LT (levelDb (tail, ms (250), ms (150)), -60.0);
}

TEST_F (Engine, NoteOffFadesBelowMinus60dBWithinTheReleaseTime)
{
    // TimGM6mb's saxophone release envelopes take 0.1 to 0.2 s to fall 60 dB; 250 ms allows
    // for the last control step and nothing more.
    for (int note : { 50, 68, 84 })
    {
        SCOPED_TRACE (note);
        engine().reset();
        program (GmProgram::altoSax);
        send ({ 0x90, std::uint8_t (note), 100 });
        render (ms (400));
        send ({ 0x80, std::uint8_t (note), 64 });
        const auto tail = render (ms (400));

        std::size_t silentFrom = tail.size();
        for (std::size_t at = 0; at + ms (10) <= tail.size(); at += ms (10))
            if (levelDb (tail, at, ms (10)) < -60.0)
            {
                silentFrom = at;
                break;
            }

        EXPECT_LE (silentFrom, ms (250)) << "still above -60 dBFS " << silentFrom * 1000 / (std::size_t) sampleRate << " ms after the note-off";
        EXPECT_LT (levelDb (tail, ms (250), ms (150)), -60.0);
    }
}

TEST_F (Engine, EveryResetTheInstrumentSendsSilencesAtOnce)
{
    using Bytes = std::vector<std::vector<std::uint8_t>>;
    Bytes channelOneReset { { 0xb0, 123, 0 }, { 0xb0, 120, 0 }, { 0xb0, 123, 0 } };
    Bytes allChannels;
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        for (std::uint8_t controller : { 123, 120, 123 })
            allChannels.push_back ({ std::uint8_t (0xb0 | channel), controller, 0 });

    struct Case
    {
        const char* what;
        std::uint8_t channel; ///< of the sounding notes
        Bytes reset;
    };

    const Case cases[] = {
        { "all sound off", 0, { { 0xb0, 120, 0 } } },
        { "the channel-1 reset", 0, channelOneReset },
        { "the 16-channel reset, note on channel 1", 0, allChannels },
        { "the 16-channel reset, note on channel 16", 15, allChannels },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine().reset();
        program (GmProgram::altoSax, c.channel);
        send ({ std::uint8_t (0x90 | c.channel), 68, 100 });
        send ({ std::uint8_t (0x90 | c.channel), 75, 100 });
        const auto before = render (ms (300));
        ASSERT_GT (levelDb (before, ms (200), ms (100)), -40.0);

        for (const auto& message : c.reset)
            ASSERT_TRUE (engine().post (message.data(), message.size(), 0));

        // The reset takes effect at the next block's first control step (64 frames).
        const auto after = render (ms (100));
        EXPECT_LT (peakDb (after.data() + 64, after.size() - 64), -60.0);
        EXPECT_EQ (engine().activeVoiceCount(), 0);
    }
}

TEST_F (Engine, AllNotesOffReleasesLikeANoteOff)
{
    program (GmProgram::altoSax);
    send ({ 0x90, 68, 100 });
    render (ms (300));
    send ({ 0xb0, 123, 0 });
    const auto tail = render (ms (400));

    EXPECT_LT (levelDb (tail, ms (250), ms (150)), -60.0);
}

TEST_F (Engine, MessagesStartAtTheFrameOfTheirSendTime)
{
    program (GmProgram::altoSax);
    render (256);

    const auto renderOneBlock = [this] (std::int64_t noteTimeNs, std::int64_t blockStartNs)
    {
        engine().reset();
        program (GmProgram::altoSax);
        send ({ 0x90, 68, 100 }, noteTimeNs);
        std::vector<float> left (4096), right (4096);
        engine().render (left.data(), right.data(), 4096, blockStartNs);
        return left;
    };

    const std::int64_t blockStart = 10'000'000'000;
    const auto inThePast = onsetIndex (renderOneBlock (blockStart - 5'000'000, blockStart));
    const auto atStart = onsetIndex (renderOneBlock (blockStart, blockStart));
    const auto later = onsetIndex (renderOneBlock (blockStart + 1'000 * 1'000'000'000LL / 48'000, blockStart)); // 1000 frames in

    // A message sent before the block began plays from its start, not a block later.
    EXPECT_EQ (inThePast, atStart);
    EXPECT_LT (atStart, 64u + 256u) << "onset at frame " << atStart;
    // One sent 1000 frames into the block starts 1000 frames later, to FluidSynth's 64-frame step.
    EXPECT_NEAR ((double) later - (double) atStart, 1000.0, 64.0);

    // One stamped after the block waits for its own block.
    engine().reset();
    send ({ 0x90, 68, 100 }, blockStart + 1'000'000'000);
    std::vector<float> left (4096), right (4096);
    engine().render (left.data(), right.data(), 4096, blockStart);
    EXPECT_EQ (engine().activeVoiceCount(), 0);
    EXPECT_LT (peakDb (left.data(), left.size()), -100.0);
}

TEST_F (Engine, SilenceAfterANoteIsWrittenAsZerosAndTheNextNoteStillStartsOnTime)
{
    program (GmProgram::altoSax);
    send ({ 0x90, 68, 100 });
    render (ms (200));
    send ({ 0x80, 68, 64 });
    render (ms (500));
    ASSERT_EQ (engine().activeVoiceCount(), 0) << "the release has run out";

    // Blocks of silence fill the whole buffer they are given, whatever it held.
    std::vector<float> left (512, 0.5f), right (512, -0.5f);
    engine().render (left.data(), right.data(), 512, monotonicNowNs());
    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float x) { return x == 0.0f; }));

    // A note after the silence starts at the frame of its send time.
    const std::int64_t blockStart = 20'000'000'000;
    send ({ 0x90, 68, 100 }, blockStart + 1'000 * 1'000'000'000LL / 48'000); // 1000 frames in
    std::vector<float> block (4096), other (4096);
    engine().render (block.data(), other.data(), 4096, blockStart);
    EXPECT_NEAR ((double) onsetIndex (block), 1000.0, 64.0 + 256.0);
}

TEST_F (Engine, FloodOfRandomAndMalformedMessagesEndsSilentAfterAReset)
{
    std::mt19937 random (20240611);
    std::uniform_int_distribution<int> byte (0, 255), size (1, 3), dataByte (0, 127), kind (0, 9);

    for (int sent = 0; sent < 10'000; ++sent)
    {
        std::uint8_t bytes[3];
        const auto n = (std::size_t) size (random);

        if (kind (random) < 6)
        {
            // Well-formed channel messages, notes above all.
            static constexpr std::uint8_t statuses[] = { 0x90, 0x90, 0x80, 0xb0, 0xc0, 0xe0, 0xd0, 0xa0 };
            bytes[0] = std::uint8_t (statuses[random() % 8] | (random() % 16));
            bytes[1] = std::uint8_t (dataByte (random));
            bytes[2] = std::uint8_t (dataByte (random));
        }
        else
        {
            // Anything: running-status data bytes, system messages, data bytes with the high bit.
            for (auto& b : bytes)
                b = std::uint8_t (byte (random));
        }

        ASSERT_TRUE (engine().post (bytes, n, 0));

        if (sent % 100 == 99)
            render (256);
    }

    render (ms (100));

    for (std::uint8_t channel = 0; channel < 16; ++channel)
        for (std::uint8_t controller : { 123, 120, 123 })
            send ({ std::uint8_t (0xb0 | channel), controller, 0 });

    const auto after = render (ms (100));
    EXPECT_EQ (engine().activeVoiceCount(), 0);
    EXPECT_LT (peakDb (after.data() + 64, after.size() - 64), -60.0);
}

TEST_F (Engine, FullQueueRefusesAndKeepsWhatWaits)
{
    const std::uint8_t noteOn[] = { 0x90, 68, 100 };
    std::size_t accepted = 0;

    while (engine().post (noteOn, 3, 0))
        ++accepted;

    EXPECT_EQ (accepted, SynthEngine::queueCapacity);
    render (256);
    EXPECT_TRUE (engine().post (noteOn, 3, 0)); // drained by the block
}

TEST (SynthEngineLoading, MissingSoundFontIsAnErrorNotAnEngine)
{
    std::string error;
    EXPECT_EQ (SynthEngine::create ("/nonexistent/none.sf2", sampleRate, error), nullptr);
    EXPECT_NE (error.find ("/nonexistent/none.sf2"), std::string::npos) << error;
}

} // namespace
} // namespace quill::synth::test
