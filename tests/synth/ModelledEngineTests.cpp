#include "SynthTestSupport.h"

#include "ModelledEngineTestAccess.h"

#include "synth/ModelledEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <random>

namespace quill::synth::test
{
namespace
{

/** Plays a modelled engine offline on its own clock: messages are stamped with the time of the
    frame they are meant for, and every block starts where the last one ended. */
class Player
{
public:
    explicit Player (double rate = sampleRate, bool breathResponse = true)
        : engine (ModelledEngine::create (rate)), rate (rate)
    {
        engine->setBreathResponse (breathResponse);
    }

    void send (std::initializer_list<std::uint8_t> bytes)
    {
        ASSERT_TRUE (engine->post (bytes.begin(), bytes.size(), nowNs()));
    }

    void noteOn (int note, int velocity = 100) { send ({ 0x90, std::uint8_t (note), std::uint8_t (velocity) }); }
    void noteOff (int note) { send ({ 0x80, std::uint8_t (note), 0 }); }
    void breath (int value) { send ({ 0xb0, 2, std::uint8_t (value) }); }

    /** Appends seconds of sound to the recording and returns where they start. */
    std::size_t play (double seconds, std::uint32_t block = 64)
    {
        const auto start = recording.size();
        const auto frames = static_cast<std::size_t> (std::lround (seconds * rate));
        std::vector<float> left (block), right (block);

        for (std::size_t done = 0; done < frames; done += block)
        {
            const auto n = static_cast<std::uint32_t> (std::min<std::size_t> (block, frames - done));
            engine->render (left.data(), right.data(), n, nowNs());
            recording.insert (recording.end(), left.begin(), left.begin() + n);
            EXPECT_TRUE (std::equal (left.begin(), left.begin() + n, right.begin()));
        }

        return start;
    }

    std::int64_t nowNs() const { return static_cast<std::int64_t> ((double) recording.size() * 1.0e9 / rate); }

    const float* at (std::size_t index) const { return recording.data() + index; }
    std::size_t frames (double seconds) const { return static_cast<std::size_t> (seconds * rate); }

    std::unique_ptr<ModelledEngine> engine;
    double rate;
    std::vector<float> recording;
};

/** Spectral centroid in Hz of 4096 samples (Hann window, plain DFT up to 8 kHz). */
double centroidHz (const float* x, double rate)
{
    constexpr std::size_t n = 4096;
    const auto top = static_cast<std::size_t> (8000.0 * n / rate);
    double weighted = 0, total = 0;

    for (std::size_t bin = 1; bin < top; ++bin)
    {
        std::complex<double> sum;
        const double w = 2.0 * 3.14159265358979 * (double) bin / n;

        for (std::size_t i = 0; i < n; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979 * (double) i / n);
            sum += std::polar (hann * x[i], -w * (double) i);
        }

        const double power = std::norm (sum);
        weighted += power * (double) bin * rate / n;
        total += power;
    }

    return total > 0 ? weighted / total : 0.0;
}

/** The steady part of a note held at one breath: its pitch in cents from equal temperament. */
double centsAt (int note, int breathLevel, double rate)
{
    Player player (rate);
    player.breath (breathLevel);
    player.noteOn (note);
    player.play (0.35);
    const auto steady = player.play (0.15);
    return centsBetween (fundamentalHz (player.at (steady), player.frames (0.15), rate), noteHz (note));
}

TEST (ModelledVoice, EveryNoteFrom50To84IsInTuneAtAMediumBreathAndStaysSoOverTheBreathRange)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (int note = 50; note <= 84; ++note)
        {
            EXPECT_NEAR (centsAt (note, 64, rate), 0.0, 10.0) << "note " << note << " at " << rate << " Hz, medium breath";

            for (const int level : { 20, 40, 80, 100, 127 })
                EXPECT_NEAR (centsAt (note, level, rate), 0.0, 15.0) << "note " << note << " at " << rate << " Hz, breath " << level;
        }
}

TEST (ModelledVoice, LoudnessAndBrightnessRiseWithTheBreathAndNoBreathIsSilence)
{
    for (const int note : { 52, 64, 69, 76, 84 })
    {
        double lastRms = -200, lastCentroid = 0;

        for (const int level : { 20, 40, 60, 80, 100, 127 })
        {
            Player player;
            player.breath (level);
            player.noteOn (note);
            player.play (0.4);
            const auto steady = player.play (0.1);
            const double rms = rmsDb (player.at (steady), player.frames (0.1));
            const double centroid = centroidHz (player.at (steady), sampleRate);

            EXPECT_GT (rms, lastRms + 1.0) << "note " << note << ", breath " << level;
            EXPECT_GT (centroid, lastCentroid) << "note " << note << ", breath " << level;
            lastRms = rms;
            lastCentroid = centroid;
        }

        EXPECT_LT (lastRms, -6.0) << "note " << note << " at the strongest breath leaves headroom";

        Player silent;
        silent.breath (0);
        silent.noteOn (note);
        silent.play (0.3);
        EXPECT_TRUE (std::all_of (silent.recording.begin(), silent.recording.end(), [] (float v) { return v == 0.0f; }))
            << "note " << note << " without breath";
    }
}

TEST (ModelledVoice, ALegatoMovesThePitchUnderAnUnbrokenTone)
{
    // Breath play's legato: the new note starts before the old one ends, at the same breath.
    Player player;
    player.breath (70);
    player.noteOn (69);
    player.play (0.3);
    const auto change = player.recording.size();
    player.noteOn (72);
    player.noteOff (69);
    player.play (0.3);

    const auto window = player.frames (0.005);
    for (std::size_t at = change - player.frames (0.05); at + window < player.recording.size(); at += window)
        EXPECT_GT (peakDb (player.at (at), window), -30.0) << "gap at " << (double) (at - change) / sampleRate * 1000 << " ms after the legato";

    const auto before = change - player.frames (0.1);
    const auto after = player.recording.size() - player.frames (0.1);
    EXPECT_NEAR (centsBetween (fundamentalHz (player.at (before), player.frames (0.1)), noteHz (69)), 0.0, 10.0);
    EXPECT_NEAR (centsBetween (fundamentalHz (player.at (after), player.frames (0.1)), noteHz (72)), 0.0, 10.0);
    EXPECT_TRUE (player.engine->isSounding());
}

TEST (ModelledVoice, ANoteEndsWithItsBreathAndLeavesTrueSilence)
{
    struct Case { const char* name; bool breathResponse; };

    for (const Case c : { Case { "breath", true }, Case { "velocity envelope", false } })
    {
        Player player (sampleRate, c.breathResponse);
        player.breath (90);
        player.noteOn (62, 100);
        player.play (0.3);
        const auto held = rmsDb (player.at (player.frames (0.2)), player.frames (0.1));

        // The breath falls over 40 ms in the controller's 4 ms steps, then the note ends.
        const auto end = player.recording.size();
        for (int value = 80; value >= 0 && c.breathResponse; value -= 8)
        {
            player.breath (value);
            player.play (0.004);
        }
        player.noteOff (62);
        player.play (0.5);

        // No cut: the first 10 ms after the end still sound, and fade.
        EXPECT_GT (rmsDb (player.at (end), player.frames (0.01)), held - 20.0) << c.name;
        EXPECT_LT (peakDb (player.at (end + player.frames (0.2)), player.frames (0.3)), -90.0) << c.name;
        const auto tail = player.recording.end() - (std::ptrdiff_t) player.frames (0.1);
        EXPECT_TRUE (std::all_of (tail, player.recording.end(), [] (float v) { return v == 0.0f; })) << c.name;
        EXPECT_FALSE (player.engine->isSounding()) << c.name;
    }
}

TEST (ModelledVoice, WithoutBreathResponseTheKeysVelocityBlowsTheReed)
{
    double lastRms = -200;

    for (const int velocity : { 30, 70, 110 })
    {
        Player player (sampleRate, false);
        player.breath (0); // the controller plays no part
        player.noteOn (67, velocity);
        const auto start = player.play (0.3);
        EXPECT_GT (peakDb (player.at (start), player.frames (0.03)), -40.0) << "velocity " << velocity << " sounds within 30 ms";
        const double rms = rmsDb (player.at (player.frames (0.2)), player.frames (0.1));
        EXPECT_GT (rms, lastRms) << "velocity " << velocity;
        lastRms = rms;
        EXPECT_NEAR (centsBetween (fundamentalHz (player.at (player.frames (0.2)), player.frames (0.1)), noteHz (67)), 0.0, 10.0);
    }
}

TEST (ModelledVoice, BreathStepsAtTheControllersRateMakeNoZipperNoise)
{
    // A swell in 4 ms steps (some 4 dB each): the loudness of windows two periods long, half a
    // millisecond apart, moves by much less than a step, where an unsmoothed level would jump.
    Player player;
    player.breath (30);
    player.noteOn (69);
    player.play (0.3);
    const auto start = player.recording.size();
    for (int value = 30; value <= 120; value += 6)
    {
        player.breath (value);
        player.play (0.004);
    }

    const auto window = (std::size_t) std::lround (2.0 * sampleRate / noteHz (69));
    const auto step = player.frames (0.0005);
    double lastRms = rmsDb (player.at (start), window), largest = 0;
    for (std::size_t at = start + step; at + window < player.recording.size(); at += step)
    {
        const double rms = rmsDb (player.at (at), window);
        largest = std::max (largest, std::abs (rms - lastRms));
        lastRms = rms;
    }
    EXPECT_LT (largest, 1.5);
}

TEST (ModelledVoice, AnyStreamOfMessagesGivesFiniteBoundedSoundAndEndsInTrueSilence)
{
    // Seeded random messages of every kind at random times, at both rates and block sizes:
    // notes across the whole MIDI range, breath jumps, full bends, resets of every kind.
    for (const double rate : { 44100.0, 48000.0 })
    {
        std::mt19937 random (rate == 44100.0 ? 7u : 11u);
        Player player (rate, true);

        for (int step = 0; step < 400; ++step)
        {
            const auto data = [&random] { return std::uint8_t (random() % 128); };
            switch (random() % 7)
            {
                case 0: case 1: player.noteOn (data(), 1 + data() % 127); break;
                case 2: player.noteOff (data()); break;
                case 3: case 4: player.breath (data()); break;
                case 5: player.send ({ 0xe0, data(), data() }); break;
                default: player.send ({ 0xb0, std::uint8_t (120 + random() % 8), 0 }); break;
            }
            if (step % 50 == 0)
                player.engine->setBreathResponse (random() % 2 == 0);
            player.play ((double) (random() % 40) / 1000.0, random() % 2 == 0 ? 64 : 512);
        }

        EXPECT_TRUE (std::all_of (player.recording.begin(), player.recording.end(), [] (float v) { return std::isfinite (v) && std::abs (v) <= 1.0f; }))
            << rate << " Hz";
        EXPECT_FALSE (player.engine->takeInstability());

        player.send ({ 0xb0, 123, 0 });
        player.breath (0);
        const auto end = player.play (0.5);
        EXPECT_LT (peakDb (player.at (end + player.frames (0.2)), player.frames (0.3)), -90.0) << rate << " Hz";
        EXPECT_FALSE (player.engine->isSounding()) << rate << " Hz";
    }
}

TEST (ModelledVoice, AResetSilencesAtOnceAndForgetsTheBreath)
{
    Player player;
    player.breath (100);
    player.noteOn (65);
    player.play (0.2);
    player.engine->reset();
    const auto after = player.play (0.05);
    EXPECT_TRUE (std::all_of (player.recording.begin() + (std::ptrdiff_t) after, player.recording.end(), [] (float v) { return v == 0.0f; }));

    // The next note is silent until the breath comes back: the reset put controller 2 to 0.
    player.noteOn (65);
    const auto next = player.play (0.1);
    EXPECT_LT (peakDb (player.at (next), player.frames (0.1)), -200.0);
    player.breath (100);
    const auto back = player.play (0.2);
    EXPECT_GT (rmsDb (player.at (back + player.frames (0.1)), player.frames (0.1)), -40.0);
    EXPECT_FALSE (player.engine->takeInstability());
}

TEST (ModelledVoice, AModelThatBlowsUpIsSilencedResetAndReportedOnceAndTheNextNotePlays)
{
    for (const std::uint32_t block : { 64u, 37u })
    {
        Player player;
        player.breath (90);
        player.noteOn (69);
        player.play (0.2, block);
        ASSERT_FALSE (player.engine->takeInstability());

        // The first block after the blow-up: exact zeros, where the model gives no numbers.
        ModelledEngineTestAccess::blowUp (*player.engine);
        const auto blownUp = player.play ((double) block / sampleRate, block);
        EXPECT_TRUE (std::all_of (player.recording.begin() + (std::ptrdiff_t) blownUp, player.recording.end(), [] (float v) { return v == 0.0f; }))
            << block << "-frame blocks";
        EXPECT_TRUE (player.engine->takeInstability()) << block << "-frame blocks";
        EXPECT_FALSE (player.engine->takeInstability()) << "reported once, " << block << "-frame blocks";
        EXPECT_FALSE (player.engine->isSounding()) << block << "-frame blocks";

        // At rest: the breath that still blows sounds nothing until a note starts, which then
        // plays from rest as any other, in tune.
        const auto rest = player.play (0.05, block);
        EXPECT_TRUE (std::all_of (player.recording.begin() + (std::ptrdiff_t) rest, player.recording.end(), [] (float v) { return v == 0.0f; }))
            << block << "-frame blocks";
        player.noteOn (72);
        const auto next = player.play (0.3, block);
        EXPECT_TRUE (std::all_of (player.recording.begin() + (std::ptrdiff_t) next, player.recording.end(), [] (float v) { return std::isfinite (v); }));
        EXPECT_GT (peakDb (player.at (next), player.frames (0.03)), -40.0) << block << "-frame blocks";
        const auto steady = next + player.frames (0.15);
        EXPECT_GT (rmsDb (player.at (steady), player.frames (0.15)), -40.0) << block << "-frame blocks";
        EXPECT_NEAR (centsBetween (fundamentalHz (player.at (steady), player.frames (0.15)), noteHz (72)), 0.0, 10.0) << block << "-frame blocks";
        EXPECT_FALSE (player.engine->takeInstability()) << block << "-frame blocks";
    }
}

} // namespace
} // namespace quill::synth::test
