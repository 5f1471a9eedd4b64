#include "core/breath/BreathFollower.h"
#include "core/breath/BreathLevelMailbox.h"
#include "core/breath/BreathState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quill::test
{
namespace
{

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Deterministic white noise in [-1, 1] (xorshift32): the same signal on every machine. */
class Noise
{
public:
    explicit Noise (std::uint32_t seed = 0x12345678u) : state (seed) {}

    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) state / 2147483647.5 - 1.0);
    }

private:
    std::uint32_t state;
};

/** The peak amplitude of uniform white noise with that RMS in dBFS. */
float noisePeakFor (double rmsDb)
{
    return (float) (std::pow (10.0, rmsDb / 20.0) * std::sqrt (3.0));
}

int samplesFor (double seconds, double sampleRate = rate)
{
    return (int) std::lround (seconds * sampleRate);
}

/** A signal built piece by piece: room hiss everywhere, sounds added on top. */
class Signal
{
public:
    explicit Signal (double seconds, double sampleRate = rate) : samples ((size_t) samplesFor (seconds, sampleRate)), fs (sampleRate) {}

    Signal& hiss (double rmsDb, std::uint32_t seed = 1)
    {
        return noise (0.0, seconds(), rmsDb, seed);
    }

    /** White noise from start for length seconds, with edges of the given length (raised cosine). */
    Signal& noise (double start, double length, double rmsDb, std::uint32_t seed = 7, double edge = 0.0)
    {
        Noise n (seed);
        const float peak = noisePeakFor (rmsDb);
        const int first = samplesFor (start, fs);
        const int count = samplesFor (length, fs);
        const int edgeSamples = samplesFor (edge, fs);

        for (int i = 0; i < count && first + i < (int) samples.size(); ++i)
            samples[(size_t) (first + i)] += peak * n.next() * edgeGain (i, count, edgeSamples);

        return *this;
    }

    Signal& set (double at, std::vector<float> values)
    {
        const int first = samplesFor (at, fs);
        for (size_t i = 0; i < values.size(); ++i)
            samples[(size_t) first + i] += values[i];
        return *this;
    }

    static float edgeGain (int i, int count, int edgeSamples)
    {
        if (edgeSamples <= 0)
            return 1.0f;

        const int fromEdge = std::min (i, count - 1 - i);
        if (fromEdge >= edgeSamples)
            return 1.0f;

        return (float) (0.5 - 0.5 * std::cos (pi * fromEdge / edgeSamples));
    }

    double seconds() const { return (double) samples.size() / fs; }

    std::vector<float> samples;
    double fs;
};

/** The level after every millisecond of the signal, fed in blocks of blockSize samples. */
std::vector<int> levelsPerMs (BreathFollower& follower, const std::vector<float>& samples, int blockSize = 64, double sampleRate = rate)
{
    const int perMs = samplesFor (0.001, sampleRate);
    std::vector<int> levels;
    int done = 0;

    while (done < (int) samples.size())
    {
        // Blocks end on every millisecond boundary so the trace is read at the same points
        // whatever the block size.
        const int toNextMs = perMs - done % perMs;
        const int n = std::min ({ blockSize, toNextMs, (int) samples.size() - done });
        const int before = follower.level();
        const int result = follower.process (samples.data() + done, n);

        if (result == -1)
            EXPECT_EQ (follower.level(), before) << "unchanged, yet the level moved at sample " << done;
        else
            EXPECT_TRUE (result == follower.level() && result != before) << "reported " << result << " at sample " << done;

        done += n;

        if (done % perMs == 0)
            levels.push_back (follower.level());
    }

    return levels;
}

std::vector<int> levelsPerMs (const Signal& signal, int sensitivity = BreathFollower::defaultSensitivity)
{
    BreathFollower follower (signal.fs);
    follower.setSensitivity (sensitivity);
    return levelsPerMs (follower, signal.samples, 64, signal.fs);
}

int maxIn (const std::vector<int>& levels, int fromMs, int toMs)
{
    return *std::max_element (levels.begin() + fromMs, levels.begin() + toMs);
}

int minIn (const std::vector<int>& levels, int fromMs, int toMs)
{
    return *std::min_element (levels.begin() + fromMs, levels.begin() + toMs);
}

double meanIn (const std::vector<int>& levels, int fromMs, int toMs)
{
    double sum = 0;
    for (int i = fromMs; i < toMs; ++i)
        sum += levels[(size_t) i];
    return sum / (toMs - fromMs);
}

/** First millisecond at or after fromMs where the predicate holds; -1 when never. */
template <typename Predicate>
int firstMs (const std::vector<int>& levels, int fromMs, Predicate holds)
{
    for (int i = fromMs; i < (int) levels.size(); ++i)
        if (holds (levels[(size_t) i]))
            return i;
    return -1;
}

/** Upward crossings of onThreshold, each re-armed only once the level fell below offThreshold
    (the way a player of breath would count the notes). */
int onsets (const std::vector<int>& levels, int onThreshold = 20, int offThreshold = 5)
{
    int count = 0;
    bool on = false;

    for (int level : levels)
    {
        if (! on && level >= onThreshold) { on = true; ++count; }
        else if (on && level < offThreshold) on = false;
    }

    return count;
}

constexpr double hissDb = -60.0;
constexpr int measuredMs = 400; // the floor's measurement

//==============================================================================
TEST (BreathFollower, SilenceAndTheRoomsOwnHissReadZero)
{
    struct Case { const char* what; double hissDb; double laterHissDb; };
    const Case cases[] = {
        { "digital silence",                        -300.0, -300.0 },
        { "a quiet room",                           -70.0,  -70.0 },
        { "an ordinary laptop microphone",          -60.0,  -60.0 },
        { "a noisy room",                           -35.0,  -35.0 },
        { "the hiss grows 3 dB after the measure",  -60.0,  -57.0 },
    };

    for (const auto& c : cases)
    {
        Signal signal (2.0);
        if (c.hissDb > -200.0)
        {
            signal.noise (0.0, 0.4, c.hissDb, 3);
            signal.noise (0.4, 1.6, c.laterHissDb, 4);
        }

        const auto levels = levelsPerMs (signal);
        EXPECT_EQ (maxIn (levels, 0, (int) levels.size()), 0) << c.what;
    }

    BreathFollower follower (rate);
    EXPECT_TRUE (follower.measuringFloor());
    levelsPerMs (follower, std::vector<float> ((size_t) samplesFor (0.5)));
    EXPECT_TRUE (follower.measuringFloor()) << "digital silence is no floor: it waits for sound";
    EXPECT_EQ (follower.noiseFloorDb(), BreathFollower::lowestFloorDb);
}

TEST (BreathFollower, DigitalSilenceIsNoFloorTheFloorIsMeasuredOnTheSoundThatComesAfterIt)
{
    // What a port connected late, a muted microphone or an input that only sits off zero gives
    // first, then the room's hiss from soundAt on (never any louder): nothing is heard, and the
    // floor is the hiss, known 400 ms after it began without a break. Then a breath is heard.
    struct Case { const char* what; double soundAt; double hissDb; std::function<void (Signal&)> before; };
    const Case cases[] = {
        { "a source connected late, -55 dBFS hiss", 1.0, -55.0, [] (Signal&) {} },
        { "a muted microphone unmuted in a quiet room", 0.3, -75.0, [] (Signal&) {} },
        { "an input sitting off zero first", 0.6, -60.0, [] (Signal& s) { std::fill (s.samples.begin(), s.samples.begin() + samplesFor (0.6), 0.01f); } },
        { "hiss broken by 200 ms of silence during the measure", 0.5, -60.0, [] (Signal& s) { s.noise (0.0, 0.3, -60.0, 5); } },
        { "the floor's range: hiss below -90 dBFS", 0.2, -100.0, [] (Signal&) {} },
    };

    for (const auto& c : cases)
    {
        constexpr double breathAt = 2.0;
        Signal signal (2.4);
        c.before (signal);
        signal.noise (c.soundAt, signal.seconds() - c.soundAt, c.hissDb, 3);
        signal.noise (breathAt, 0.3, -15.0, 8);

        BreathFollower follower (rate);
        const auto untilKnown = levelsPerMs (follower, std::vector<float> (signal.samples.begin(), signal.samples.begin() + samplesFor (c.soundAt + 0.39)));
        EXPECT_TRUE (follower.measuringFloor()) << c.what << ": 390 ms of sound";
        EXPECT_EQ (maxIn (untilKnown, 0, (int) untilKnown.size()), 0) << c.what;

        const auto after = levelsPerMs (follower, std::vector<float> (signal.samples.begin() + samplesFor (c.soundAt + 0.39), signal.samples.end()));
        EXPECT_FALSE (follower.measuringFloor()) << c.what;
        EXPECT_NEAR (follower.noiseFloorDb(), std::max (c.hissDb, BreathFollower::lowestFloorDb), 0.5) << c.what;
        const int breathMs = (int) std::lround ((breathAt - c.soundAt - 0.39) * 1000);
        EXPECT_EQ (maxIn (after, 0, breathMs), 0) << c.what << ": the hiss alone";
        EXPECT_GT (minIn (after, breathMs + 20, breathMs + 300), 100) << c.what << ": the breath";
    }
}

TEST (BreathFollower, MeasuringAgainOnSilenceWaitsForTheNextSource)
{
    // A floor known on one source (-80 dBFS); the source is disconnected and the floor measured
    // again: the silence that follows is no floor, and a louder source connected later (-50 dBFS
    // hiss) becomes the floor instead of reading as breath.
    Signal signal (3.0);
    signal.noise (0.0, 0.8, -80.0, 1).noise (1.5, 1.5, -50.0, 2).noise (2.6, 0.3, -10.0, 3);

    BreathFollower follower (rate);
    levelsPerMs (follower, std::vector<float> (signal.samples.begin(), signal.samples.begin() + samplesFor (0.8)));
    EXPECT_NEAR (follower.noiseFloorDb(), -80.0, 0.5);

    follower.measureNoiseFloor();
    const auto rest = levelsPerMs (follower, std::vector<float> (signal.samples.begin() + samplesFor (0.8), signal.samples.end()));
    EXPECT_EQ (maxIn (rest, 0, 1800), 0) << "the new source's hiss";
    EXPECT_NEAR (follower.noiseFloorDb(), -50.0, 0.5);
    EXPECT_GT (minIn (rest, 1820, 2100), 100) << "a breath over it";
}

TEST (BreathFollower, TheFloorIsTheRoomsHissEvenWhenSomeoneSpeaksDuringTheMeasure)
{
    struct Case { const char* what; double hissDb; bool speech; };
    const Case cases[] = {
        { "quiet room", -70.0, false },
        { "laptop",     -60.0, false },
        { "laptop, a word during the measure", -60.0, true },
        { "noisy room, a word during the measure", -40.0, true },
    };

    for (const auto& c : cases)
    {
        Signal signal (0.5);
        signal.hiss (c.hissDb);
        if (c.speech)
            signal.noise (0.05, 0.2, c.hissDb + 30.0, 9, 0.01);

        BreathFollower follower (rate);
        const auto levels = levelsPerMs (follower, signal.samples);
        EXPECT_NEAR (follower.noiseFloorDb(), c.hissDb, 0.5) << c.what;
        EXPECT_EQ (maxIn (levels, 0, measuredMs), 0) << c.what << ": nothing is heard while the floor is measured";
    }
}

TEST (BreathFollower, NoiseBurstsRiseWithinMillisecondsFallWithinTensAndReadByLoudness)
{
    // Hiss at -60 dBFS, then a 300 ms burst. Default sensitivity: 0 at 6 dB above the floor,
    // 127 at 41 dB above it.
    struct Case { double burstDb; int expected; };
    const Case cases[] = {
        { -48.0, 22 },
        { -40.0, 51 },
        { -32.0, 80 },
        { -24.0, 109 },
        { -10.0, 127 },
    };

    int previous = 0;

    for (const auto& c : cases)
    {
        constexpr int startMs = 600;
        constexpr int endMs = 900;

        Signal signal (1.3);
        signal.hiss (hissDb).noise (0.6, 0.3, c.burstDb);
        const auto levels = levelsPerMs (signal);

        EXPECT_EQ (maxIn (levels, 0, startMs), 0) << c.burstDb;

        const double steady = meanIn (levels, startMs + 100, endMs);
        EXPECT_NEAR (steady, c.expected, 5.0) << c.burstDb << " dBFS";
        EXPECT_GT (steady, previous) << c.burstDb << " dBFS reads louder than the quieter burst";
        previous = (int) steady;

        // (A quiet burst wavers by a few steps around its level: 80 % is where it has arrived.)
        const int rise = firstMs (levels, startMs, [&] (int l) { return l >= 0.8 * steady; }) - startMs;
        EXPECT_GE (rise, 0) << c.burstDb;
        EXPECT_LE (rise, 5) << c.burstDb << " dBFS: ms to 80 %";

        const int half = firstMs (levels, endMs, [&] (int l) { return l <= steady / 2; }) - endMs;
        const int zero = firstMs (levels, endMs, [] (int l) { return l == 0; }) - endMs;
        EXPECT_GE (half, 0) << c.burstDb;
        EXPECT_LE (half, 20) << c.burstDb << " dBFS: ms to half";
        EXPECT_GE (zero, 0) << c.burstDb;
        EXPECT_LE (zero, 95) << c.burstDb << " dBFS: ms to 0";
        EXPECT_EQ (maxIn (levels, endMs + zero, (int) levels.size()), 0) << c.burstDb;
    }
}

TEST (BreathFollower, ClicksAndKnocksReadZeroWhileAShortBurstOfTheSameLoudnessIsHeard)
{
    auto decaying = [] (int length, float peak, double sampleRate)
    {
        std::vector<float> v ((size_t) length);
        Noise n (5);
        for (int i = 0; i < length; ++i)
            v[(size_t) i] = peak * n.next() * (float) std::exp (-4.0 * i / length) + (i == 0 ? peak : 0.0f);
        (void) sampleRate;
        return v;
    };

    struct Case { const char* what; double sampleRate; double clickMs; float peak; bool heard; };
    const Case cases[] = {
        { "one full-scale sample",             48000.0, 0.0,  1.0f, false },
        { "a 0.5 ms click",                    48000.0, 0.5,  0.9f, false },
        { "a 1 ms knock",                      48000.0, 1.0,  0.9f, false },
        { "a 1 ms knock at 44.1 kHz",          44100.0, 1.0,  0.9f, false },
        { "a 1 ms knock at 96 kHz",            96000.0, 1.0,  0.9f, false },
        { "one full-scale sample at 96 kHz",   96000.0, 0.0,  1.0f, false },
        { "a 4 ms burst is a sound",           48000.0, 4.0,  0.3f, true },
        { "a 4 ms burst at 44.1 kHz",          44100.0, 4.0,  0.3f, true },
    };

    for (const auto& c : cases)
    {
        Signal signal (1.8, c.sampleRate);
        signal.hiss (hissDb);

        const int length = std::max (1, samplesFor (c.clickMs / 1000.0, c.sampleRate));
        // A train of them, each at another phase of the follower's windows.
        for (int k = 0; k < 8; ++k)
            signal.set (0.5 + 0.15 * k + k * 0.00011, c.heard ? [&] { std::vector<float> v ((size_t) length); Noise n (11); for (auto& s : v) s = c.peak * n.next(); return v; }()
                                                              : decaying (length, c.peak, c.sampleRate));

        const auto levels = levelsPerMs (signal);
        if (c.heard)
            EXPECT_EQ (onsets (levels, 10, 1), 8) << c.what;
        else
            EXPECT_EQ (maxIn (levels, 0, (int) levels.size()), 0) << c.what;
    }
}

TEST (BreathFollower, SpeechLikeBurstsAreEachHeardAndTheGapsBetweenThemFall)
{
    // Syllables: start, length and loudness, with 10 ms soft edges, on a -60 dBFS room.
    struct Syllable { double start; double length; double db; };
    const Syllable syllables[] = {
        { 0.50, 0.12, -30.0 },
        { 0.72, 0.08, -36.0 },
        { 0.92, 0.20, -26.0 },
        { 1.22, 0.10, -40.0 },
        { 1.44, 0.15, -33.0 },
        { 1.70, 0.09, -28.0 },
    };

    Signal signal (2.0);
    signal.hiss (hissDb);
    std::uint32_t seed = 20;
    for (const auto& s : syllables)
        signal.noise (s.start, s.length, s.db, seed++, 0.01);

    const auto levels = levelsPerMs (signal);

    EXPECT_EQ (onsets (levels), (int) std::size (syllables));

    for (size_t i = 0; i < std::size (syllables); ++i)
    {
        const auto& s = syllables[i];
        const int from = (int) std::lround (s.start * 1000);
        const int to = (int) std::lround ((s.start + s.length) * 1000);
        EXPECT_GE (maxIn (levels, from, to), 35) << "syllable " << i;

        if (i + 1 < std::size (syllables))
        {
            // Every gap is at least 100 ms: the level is back to 0 before the next syllable.
            const int next = (int) std::lround (syllables[i + 1].start * 1000);
            EXPECT_EQ (levels[(size_t) next - 1], 0) << "gap after syllable " << i;
        }
    }
}

TEST (BreathFollower, SensitivityDecidesHowMuchBreathReaches127)
{
    struct Case { int sensitivity; double rangeDb; };
    const Case cases[] = {
        { -20, 60.0 },
        { 0,   60.0 },
        { 50,  35.0 },
        { 80,  20.0 },
        { 100, 10.0 },
        { 400, 10.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (BreathFollower::rangeDbFor (c.sensitivity), c.rangeDb) << c.sensitivity;

        BreathFollower follower (rate);
        follower.setSensitivity (c.sensitivity);
        EXPECT_EQ (follower.sensitivity(), std::clamp (c.sensitivity, 0, 100));
    }

    // One burst 20 dB above the floor (14 dB above its margin), at rising sensitivities.
    Signal signal (0.8);
    signal.hiss (hissDb).noise (0.5, 0.3, hissDb + 20.0);

    int previous = -1;
    for (int sensitivity : { 0, 25, 50, 75, 100 })
    {
        const auto levels = levelsPerMs (signal, sensitivity);
        const double steady = meanIn (levels, 600, 800);
        const double expected = std::min (127.0, 127.0 * 14.0 / BreathFollower::rangeDbFor (sensitivity));
        EXPECT_NEAR (steady, expected, 5.0) << "sensitivity " << sensitivity;
        EXPECT_GT ((int) steady, previous) << "sensitivity " << sensitivity;
        previous = (int) steady;
    }

    // A change takes effect on a follower that is running.
    BreathFollower follower (rate);
    auto levels = levelsPerMs (follower, std::vector<float> (signal.samples.begin(), signal.samples.begin() + samplesFor (0.7)));
    const int atDefault = levels.back();
    follower.setSensitivity (100);
    levels = levelsPerMs (follower, std::vector<float> (signal.samples.begin() + samplesFor (0.7), signal.samples.end()));
    EXPECT_GT (levels.back(), atDefault + 50);
}

TEST (BreathFollower, MeasuringTheFloorAgainTakesInALouderRoom)
{
    // The measured room is quiet; then a fan starts (-40 dBFS), which reads as breath until the
    // floor is measured again.
    Signal signal (2.0);
    signal.noise (0.0, 0.5, -65.0, 1).noise (0.5, 1.5, -40.0, 2);

    BreathFollower follower (rate);
    const auto before = levelsPerMs (follower, std::vector<float> (signal.samples.begin(), signal.samples.begin() + samplesFor (0.8)));
    EXPECT_GT (before.back(), 30) << "the fan reads as breath";

    follower.measureNoiseFloor();
    EXPECT_EQ (follower.process (nullptr, 0), 0) << "the level drops to 0 at once";
    const auto after = levelsPerMs (follower, std::vector<float> (signal.samples.begin() + samplesFor (0.8), signal.samples.end()));
    EXPECT_NEAR (follower.noiseFloorDb(), -40.0, 0.5);
    EXPECT_EQ (maxIn (after, 0, (int) after.size()), 0);
}

TEST (BreathFollower, TheBlockSizeDoesNotChangeWhatItHears)
{
    Signal signal (1.2);
    signal.hiss (hissDb).noise (0.5, 0.2, -30.0, 5, 0.01).set (0.8, { 0.9f, -0.8f }).noise (0.9, 0.15, -38.0, 6);

    BreathFollower reference (rate);
    const auto expected = levelsPerMs (reference, signal.samples, 1);

    for (int blockSize : { 7, 64, 256, 1024, 4096 })
    {
        BreathFollower follower (rate);
        EXPECT_EQ (levelsPerMs (follower, signal.samples, blockSize), expected) << "blocks of " << blockSize;
    }
}

TEST (BreathFollower, ARestartAtAnotherRateHearsAsANewFollowerThereKeepingTheSensitivity)
{
    // A source that comes back at another rate (a JACK server restarted at 44.1 kHz) restarts
    // the one follower: mid-breath and mid-measure at 48 kHz, it forgets both.
    constexpr double otherRate = 44100.0;
    Signal first (0.6);
    first.hiss (hissDb).noise (0.45, 0.15, -30.0, 3);
    Signal second (1.0, otherRate);
    second.hiss (hissDb, 4).noise (0.5, 0.3, -35.0, 5);

    BreathFollower restarted (rate);
    restarted.setSensitivity (20);
    levelsPerMs (restarted, first.samples);
    restarted.measureNoiseFloor();
    restarted.restart (otherRate);
    EXPECT_EQ (restarted.level(), 0);
    EXPECT_TRUE (restarted.measuringFloor());

    BreathFollower fresh (otherRate);
    fresh.setSensitivity (20);
    const auto expected = levelsPerMs (fresh, second.samples, 64, otherRate);
    EXPECT_EQ (levelsPerMs (restarted, second.samples, 64, otherRate), expected);
    EXPECT_EQ (restarted.sensitivity(), 20);
    EXPECT_GT (*std::max_element (expected.begin(), expected.end()), 40) << "the second breath is heard";
}

TEST (BreathFollower, BrokenSamplesCountAsSilenceAndLeaveItWorking)
{
    Signal signal (1.2);
    signal.hiss (hissDb).noise (0.9, 0.2, -30.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 200; ++i)
        signal.samples[(size_t) samplesFor (0.6) + (size_t) i] = (i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf));

    const auto levels = levelsPerMs (signal);
    EXPECT_EQ (maxIn (levels, 0, 900), 0);
    EXPECT_GT (meanIn (levels, 1000, 1100), 60.0);
    EXPECT_EQ (levels.back(), 0);

    BreathFollower follower (rate);
    EXPECT_EQ (follower.process (nullptr, 100), -1);
    EXPECT_EQ (follower.process (signal.samples.data(), -5), -1);
    EXPECT_EQ (follower.level(), 0);
}

TEST (BreathFollower, ARecordingLikeTakeOfBreathKnocksAndSyllables)
{
    // What a laptop microphone picks up, made the same way every time: the room's tone (hiss
    // shaped toward the low end, and 50 Hz mains hum), a blown "fff" (low-passed noise swelling
    // in, wavering and dying away), a knock on the desk, and three spoken "ta"s.
    Signal room (3.0);
    {
        Noise n (42);
        float low = 0.0f;
        for (size_t i = 0; i < room.samples.size(); ++i)
        {
            low += 0.05f * (n.next() - low);
            room.samples[i] = 0.004f * low + 0.0004f * n.next() + 0.0003f * (float) std::sin (2.0 * pi * 50.0 * (double) i / rate);
        }
    }

    // "fff": 0.6 s to 1.6 s, 80 ms swell, 5 Hz wobble of +-3 dB, 150 ms fade.
    {
        Noise n (43);
        float low = 0.0f;
        const int from = samplesFor (0.6);
        const int to = samplesFor (1.6);
        for (int i = from; i < to; ++i)
        {
            const double t = (double) (i - from) / rate;
            const double swell = std::min (1.0, t / 0.08);
            const double fade = std::min (1.0, (1.6 - 0.6 - t) / 0.15);
            const double wobble = std::pow (10.0, 3.0 / 20.0 * std::sin (2.0 * pi * 5.0 * t));
            low += 0.2f * (n.next() - low);
            room.samples[(size_t) i] += (float) (0.15 * swell * fade * wobble) * low;
        }
    }

    // A knock on the desk, as a microphone passes it on: a ring at 3 kHz dying out over 0.8 ms.
    {
        std::vector<float> knock ((size_t) samplesFor (0.0008));
        for (size_t i = 0; i < knock.size(); ++i)
            knock[i] = 0.8f * (float) std::exp (-6.0 * (double) i / (double) knock.size()) * (float) std::sin (2.0 * pi * 3000.0 * (double) i / rate);
        // Air pressure comes back to where it was: the ring averages out to zero.
        double mean = 0.0;
        for (float v : knock)
            mean += v;
        mean /= (double) knock.size();
        for (auto& v : knock)
            v -= (float) mean;
        room.set (1.9, knock);
    }

    // "ta ta ta": a 2 ms plosive then a voiced 120 ms vowel (a 140 Hz buzz with harmonics).
    for (int k = 0; k < 3; ++k)
    {
        const int from = samplesFor (2.2 + 0.25 * k);
        const int length = samplesFor (0.12);
        Noise n (50 + (std::uint32_t) k);
        for (int i = 0; i < length; ++i)
        {
            const double t = (double) i / rate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin (2.0 * pi * 140.0 * h * t) / h;
            const float plosive = i < samplesFor (0.002) ? 0.2f * n.next() : 0.0f;
            room.samples[(size_t) (from + i)] += 0.03f * (float) v * Signal::edgeGain (i, length, samplesFor (0.015)) + plosive;
        }
    }

    const auto levels = levelsPerMs (room);

    // This room's tone is mostly low rumble, which wavers more than white hiss: now and then
    // it peeks a step above the floor's margin, far below anything a player would call breath.
    constexpr int roomTone = 2;
    EXPECT_LE (maxIn (levels, 0, 600), roomTone) << "the room alone";
    EXPECT_GT (minIn (levels, 700, 1450), 20) << "the breath is followed without a gap";
    EXPECT_GT (maxIn (levels, 700, 1450) - minIn (levels, 700, 1450), 10) << "and its wavering with it";
    EXPECT_LE (maxIn (levels, 1700, 2200), roomTone) << "after the breath, and the knock";
    EXPECT_EQ (onsets (std::vector<int> (levels.begin() + 2150, levels.end())), 3) << "three syllables";
    EXPECT_EQ (onsets (levels), 4);
}

//==============================================================================
// What reaches a microphone input that is not breath: a one-sided click (a plug, a switch, a
// driver's glitch), the input's offset jumping, a broken sample, mains hum. Each reads as no
// breath: never the onset level, and above 0 for at most a couple of milliseconds.

/** Adds a one-sided pulse from at for length seconds (0: to the end, an offset step), with
    raised-cosine edges of edge seconds. */
void addPulse (Signal& signal, double at, double length, float height, double edge = 0.0)
{
    const int first = samplesFor (at, signal.fs);
    const int count = length > 0.0 ? std::max (1, samplesFor (length, signal.fs)) : (int) signal.samples.size() - first;
    const int edgeSamples = samplesFor (edge, signal.fs);

    for (int i = 0; i < count + edgeSamples && first + i < (int) signal.samples.size(); ++i)
    {
        double gain = 1.0;
        if (i < edgeSamples)
            gain = 0.5 - 0.5 * std::cos (pi * i / edgeSamples);
        else if (length > 0.0 && i >= count)
            gain = 0.5 + 0.5 * std::cos (pi * (i - count) / edgeSamples);
        signal.samples[(size_t) (first + i)] += height * (float) gain;
    }
}

void addTone (Signal& signal, double from, double hz, double rmsDb)
{
    const double amplitude = std::pow (10.0, rmsDb / 20.0) * std::sqrt (2.0);
    for (int i = samplesFor (from, signal.fs); i < (int) signal.samples.size(); ++i)
        signal.samples[(size_t) i] += (float) (amplitude * std::sin (2.0 * pi * hz * i / signal.fs));
}

int msAboveZero (const std::vector<int>& levels)
{
    return (int) std::count_if (levels.begin(), levels.end(), [] (int l) { return l > 0; });
}

TEST (BreathFollower, ClicksOffsetStepsBrokenSamplesAndHumReadAsNoBreath)
{
    constexpr int trainLength = 8;

    // A click is sent as a train of them, each at another phase of the follower's windows.
    auto train = [] (double length, float height, double edge = 0.0)
    {
        return [=] (Signal& s)
        {
            for (int k = 0; k < trainLength; ++k)
                addPulse (s, 0.5 + 0.15 * k + k * 0.00011, length, height, edge);
        };
    };

    // msAboveZero: how long it may read above 0 in all (below the onset level always).
    struct Case { const char* what; std::function<void (Signal&)> add; int msAboveZero; };
    const Case cases[] = {
        { "a 0.1 ms full-scale one-sided pulse",           train (0.0001, 1.0f), 2 * trainLength },
        { "a 0.5 ms full-scale one-sided pulse",           train (0.0005, 1.0f), 2 * trainLength },
        { "a 0.5 ms full-scale pulse below zero",          train (0.0005, -1.0f), 2 * trainLength },
        { "a 2 ms one-sided pulse",                        train (0.002, 0.5f), 2 * trainLength },
        { "a 1 ms pulse with 0.1 ms soft edges",           train (0.001, 1.0f, 0.0001), 2 * trainLength },
        { "a 1 ms pulse with 0.2 ms soft edges",           train (0.001, 0.3f, 0.0002), 2 * trainLength },
        { "an offset step of 0.01",                        [] (Signal& s) { addPulse (s, 0.5, 0.0, 0.01f); }, 2 },
        { "an offset step of -0.5",                        [] (Signal& s) { addPulse (s, 0.5, 0.0, -0.5f); }, 2 },
        { "an offset step of 0.3 over 0.2 ms",             [] (Signal& s) { addPulse (s, 0.5, 0.0, 0.3f, 0.0002); }, 2 },
        { "one sample of 1e10",                            [] (Signal& s) { s.samples[(size_t) samplesFor (0.5, s.fs)] = 1.0e10f; }, 2 },
        { "one sample of -1e10",                           [] (Signal& s) { s.samples[(size_t) samplesFor (0.5, s.fs)] = -1.0e10f; }, 2 },
        { "50 Hz hum at -43 dBFS",                         [] (Signal& s) { addTone (s, 0.5, 50.0, -43.0); }, 2 },
        { "60 Hz hum at -43 dBFS",                         [] (Signal& s) { addTone (s, 0.5, 60.0, -43.0); }, 2 },
        { "100 Hz hum at -43 dBFS",                        [] (Signal& s) { addTone (s, 0.5, 100.0, -43.0); }, 2 },
        { "150 Hz hum at -43 dBFS",                        [] (Signal& s) { addTone (s, 0.5, 150.0, -43.0); }, 2 },
        { "180 Hz hum at -43 dBFS",                        [] (Signal& s) { addTone (s, 0.5, 180.0, -43.0); }, 2 },
        { "50 Hz hum at -30 dBFS",                         [] (Signal& s) { addTone (s, 0.5, 50.0, -30.0); }, 2 },
        { "150 Hz hum at -30 dBFS",                        [] (Signal& s) { addTone (s, 0.5, 150.0, -30.0); }, 2 },
    };

    for (double sampleRate : { 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            Signal signal (1.8, sampleRate);
            signal.hiss (hissDb);
            c.add (signal);

            const auto levels = levelsPerMs (signal);
            EXPECT_LT (maxIn (levels, 0, (int) levels.size()), BreathState::onsetLevel) << c.what << " at " << sampleRate;
            EXPECT_LE (msAboveZero (levels), c.msAboveZero) << c.what << " at " << sampleRate << ": ms above 0";
        }
    }
}

TEST (BreathFollower, BreathIsHeardAsSoonAndAsLoudWithHumAndClicksAround)
{
    // Breath rising over 0 to 50 ms on -60 dBFS hiss: the ms from its start to the onset level
    // and its level once risen, alone, with 50 Hz hum at -43 dBFS there from the start (and so
    // in the floor) or coming later, and just after a click.
    struct Burst { double edge; double db; int onsetWithinMs; int level; };
    const Burst bursts[] = {
        { 0.0,   -40.0, 3,  50 },
        { 0.0,   -30.0, 2,  86 },
        { 0.005, -40.0, 5,  50 },
        { 0.005, -30.0, 4,  86 },
        { 0.01,  -40.0, 7,  50 },
        { 0.05,  -40.0, 23, 50 },
        { 0.05,  -30.0, 14, 86 },
    };

    struct Around { const char* what; std::function<void (Signal&)> add; };
    const Around surroundings[] = {
        { "alone",                      [] (Signal&) {} },
        { "hum from the start",         [] (Signal& s) { addTone (s, 0.0, 50.0, -43.0); } },
        { "hum since after the floor",  [] (Signal& s) { addTone (s, 0.45, 50.0, -43.0); } },
        { "a click 3 ms before",        [] (Signal& s) { addPulse (s, 0.597, 0.0005, 1.0f); } },
    };

    constexpr int startMs = 600;

    for (double sampleRate : { 44100.0, 48000.0 })
    {
        for (const auto& b : bursts)
        {
            for (const auto& around : surroundings)
            {
                Signal signal (1.0, sampleRate);
                // (The swell's raised cosine rises over edge seconds, and fades the burst out again
                // over its last edge seconds.)
                signal.hiss (hissDb).noise (0.6, 0.3, b.db, 9, b.edge);
                around.add (signal);

                const auto levels = levelsPerMs (signal);
                const std::string what = std::string (around.what) + ", " + std::to_string ((int) (b.edge * 1000)) + " ms rise, "
                                         + std::to_string ((int) b.db) + " dBFS at " + std::to_string ((int) sampleRate);
                EXPECT_EQ (maxIn (levels, 0, startMs), 0) << what;
                const int onset = firstMs (levels, startMs, [] (int l) { return l >= BreathState::onsetLevel; }) - startMs;
                EXPECT_GE (onset, 0) << what;
                EXPECT_LE (onset, b.onsetWithinMs) << what;
                EXPECT_NEAR (meanIn (levels, startMs + 100, startMs + 240), b.level, 4.0) << what;
            }
        }
    }
}

TEST (BreathLevelMailbox, TheReaderGetsTheNewestLevelOnceAndIsWokenOnlyWhenIdle)
{
    BreathLevelMailbox mailbox;
    EXPECT_EQ (mailbox.take(), -1);

    EXPECT_TRUE (mailbox.post (10)) << "the first level wakes the reader";
    EXPECT_FALSE (mailbox.post (20)) << "it is already due to look";
    EXPECT_FALSE (mailbox.post (0));
    EXPECT_EQ (mailbox.take(), 0) << "only the newest";
    EXPECT_EQ (mailbox.take(), -1);

    EXPECT_TRUE (mailbox.post (127));
    EXPECT_EQ (mailbox.take(), 127);
}

} // namespace
} // namespace quill::test
