#include "synth/ModelledEngine.h"

#include "synth/FloatVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill::synth
{

namespace
{
    constexpr double pi = 3.14159265358979323846;


    float coefficientFor (double milliseconds, double sampleRate)
    {
        return static_cast<float> (1.0 - std::exp (-1.0 / (milliseconds * 0.001 * sampleRate)));
    }

    /** The mouth pressure of a tone: a little above the reed's threshold (some 0.6), where the
        bore speaks at once and its own spectrum hardly changes. The pressure rises to it over
        the first airShare of the level, so that the lightest breath is air and the tone grows
        out of it; above that the breath sets the reed's closing, the loudness and the tone
        filter, which is why brightness and loudness rise together and never flip the register
        (the bore's own tone darkens and jumps registers when the pressure itself is raised). */
    constexpr float blowingPressure = 0.7f, airShare = 0.08f;

    /** At the strongest breath the tone is about as loud (RMS) as the sampled voice, peaking
        near -19 dBFS. */
    constexpr float outputGain = 0.8f;

    /** Under this level, with nothing blowing, the voice is inaudible (its loudness factor
        under -100 dB) and comes to rest. */
    constexpr float restLevel = 3.0e-4f;

    /** The tone filter (two one-pole lowpass stages) opens from the fundamental at no breath to
        toneTopHz at the strongest, evenly in octaves; it is retuned every so many samples. */
    constexpr double toneTopHz = 12000.0;
    constexpr int toneUpdateFrames = 64;

    /** How much harder the reed closes at the strongest breath than at the lightest. */
    constexpr float driveRange = 6.0f;

    constexpr int breathController = 2;

    /** How near its target the level has come to rest on it. */
    constexpr float settledDistance = 1.0e-5f;

    /** How strongly a note that starts from rest sets the bore going (see ReedModel::strike):
        enough for the tone to reach -40 dBFS within some 5 ms of a medium breath. */
    constexpr float strikeAmplitude = 0.2f;
}

std::unique_ptr<ModelledEngine> ModelledEngine::create (double sampleRate)
{
    return std::unique_ptr<ModelledEngine> (new ModelledEngine (sampleRate));
}

ModelledEngine::ModelledEngine (double rate)
    : sampleRate (rate), reed (rate)
{
    attackCoefficient = coefficientFor (5.0, rate);
    releaseCoefficient = coefficientFor (25.0, rate);
    breathCoefficient = coefficientFor (2.5, rate);
    smoothCoefficient = coefficientFor (2.0, rate);

    attackApproach = makeApproach (attackCoefficient);
    releaseApproach = makeApproach (releaseCoefficient);
    breathApproach = makeApproach (breathCoefficient);
    double power = 1.0;

    for (auto& p : smoothPowers)
        p = static_cast<float> (power *= 1.0 - (double) smoothCoefficient);

    retuneTone (0.0f);
}

bool ModelledEngine::post (const std::uint8_t* data, std::size_t size, std::int64_t timeNs) noexcept
{
    TimedMidi message;
    return TimedMidi::from (data, size, timeNs, message) && queue.push (message);
}

double ModelledEngine::soundingNote() const noexcept
{
    return (double) note + bend;
}

void ModelledEngine::startNote (int newNote, int velocity) noexcept
{
    // Still sounding (held or dying away): the same tone moves to the new note.
    const bool legato = ! atRest;
    note = newNote;
    velocityLevel = 0.25f + 0.75f * (float) velocity / 127.0f;

    reed.setNote (soundingNote(), legato);

    if (! legato)
        reed.strike (strikeAmplitude);
    atRest = false;
}

void ModelledEngine::endNote (int endedNote) noexcept
{
    // The note-off of a note that a legato has already left changes nothing.
    if (endedNote == note)
        note = -1;
}

void ModelledEngine::comeToRest() noexcept
{
    level = smoothLevel = 0.0f;
    toneState1 = toneState2 = 0.0f;
    reed.clear();
    atRest = true;
}

void ModelledEngine::silence() noexcept
{
    note = -1;
    comeToRest();
}

void ModelledEngine::apply (const TimedMidi& message) noexcept
{
    const auto status = message.bytes[0];
    const int type = status & 0xf0;

    if (type < 0x80 || type == 0xf0)
        return;

    const int needed = (type == 0xc0 || type == 0xd0) ? 2 : 3;
    const int data1 = message.bytes[1], data2 = message.bytes[2];

    if (message.size < needed || data1 > 127 || (needed == 3 && data2 > 127))
        return;

    constexpr int allSoundOff = 120, resetControllers = 121, allNotesOff = 123;

    switch (type)
    {
        case 0x80: endNote (data1); break;
        case 0x90:
            if (data2 > 0)
                startNote (data1, data2);
            else
                endNote (data1);
            break;
        case 0xb0:
            if (data1 == breathController)
                breath = (float) data2 / 127.0f;
            else if (data1 == allSoundOff)
                silence();
            else if (data1 == allNotesOff || data1 >= 124)
                note = -1;
            else if (data1 == resetControllers)
            {
                breath = 0.0f;
                bend = 0.0;
            }
            break;
        case 0xe0:
            bend = (double) ((data1 | (data2 << 7)) - 8192) / 8192.0 * 2.0;
            if (note >= 0)
                reed.setNote (soundingNote(), true);
            break;
        default: break;
    }
}

ModelledEngine::Approach ModelledEngine::makeApproach (float coefficient) const noexcept
{
    // The level approaches its target as keep^n; the smoothing behind it (keep2 = 1 - its
    // coefficient) then follows target + share * distance * keep^n + rest * keep2^n, where
    // share = (1 - keep2) keep / (keep - keep2): every approach here is slower than the
    // smoothing, so the two never coincide.
    Approach result;
    const double keep = 1.0 - (double) coefficient, keep2 = 1.0 - (double) smoothCoefficient;
    double power = 1.0;

    for (auto& p : result.powers)
        p = static_cast<float> (power *= keep);

    result.smoothShare = static_cast<float> ((double) smoothCoefficient * keep / (keep - keep2));
    return result;
}

void ModelledEngine::retuneTone (float coefficient) noexcept
{
    // Two equal one-pole stages with the coefficient t (keep k = 1 - t): the first answers a
    // unit sample with t k^q, the pair with t^2 (q + 1) k^q; their states decay as k^(j + 1),
    // and the first's state passes t (j + 1) k^(j + 1) on to the second.
    tone = coefficient;
    const float t = coefficient, k = 1.0f - t;
    float power = 1.0f;

    for (std::uint32_t q = 0; q < chunk; ++q)
    {
        toneStage1[chunk + q] = toneLastRow[chunk - 1 - q] = t * power;
        toneStage2[chunk + q] = t * t * (float) (q + 1) * power;
        power *= k;
        toneKeepPowers[q] = power;
        toneCarry[q] = t * (float) (q + 1) * power;
    }
}

template <bool steady>
__attribute__ ((always_inline)) inline void ModelledEngine::renderChunk (float* left, float* right, std::uint32_t frames, const Approach& approach,
                                  float target, float log2ToneRange, float fundamentalHz) noexcept
{
    // Four frames to a vector throughout: the compiler would otherwise work out frame after
    // frame where they can go side by side.
    const Vec4 zero {}, one = splat4 (1.0f);
    Vec4 smooth[2];
    alignas (16) Chunk sound;

    if constexpr (steady)
    {
        // The level and its smoothing have reached the target: every frame has it, and the
        // closed form below would give it exactly.
        smooth[0] = smooth[1] = splat4 (target);
        const float pressure = blowingPressure * min1 (1.0f, target * (1.0f / airShare));
        sound.fill (pressure);
    }
    else
    {
        // The level and its smoothing, per sample, in closed form for the span's steady target.
        const float distance = level - target;
        const float towardNow = distance * approach.smoothShare;
        const float restNow = smoothLevel - target - towardNow;

        for (std::uint32_t h = 0; h < 2; ++h)
        {
            smooth[h] = max4 (zero, target + towardNow * load4 (approach.powers.data() + 4 * h) + restNow * load4 (smoothPowers.data() + 4 * h));
            store4 (sound.data() + 4 * h, blowingPressure * min4 (one, smooth[h] * (1.0f / airShare)));
        }

        Chunk smoothed;
        std::memcpy (smoothed.data(), smooth, sizeof smoothed);
        level = target + distance * approach.powers[frames - 1];
        smoothLevel = frames == chunk ? smooth[1][3] : smoothed[frames - 1];
    }

    const float firstLevel = smooth[0][0];
    reed.process (sound.data(), frames);

    if (toneCountdown <= 0)
    {
        toneCountdown = toneUpdateFrames;

        // A steady breath on a steady note leaves the filter as it is.
        if (firstLevel != toneLevel || fundamentalHz != toneLevelHz)
        {
            toneLevel = firstLevel;
            toneLevelHz = fundamentalHz;
            const float cutoff = std::min (0.45f * (float) sampleRate, fundamentalHz * std::exp2 (log2ToneRange * firstLevel));
            retuneTone (1.0f - std::exp (-2.0f * (float) pi * cutoff / (float) sampleRate));
        }
    }

    toneCountdown -= (int) frames;

    Vec4 raw[2], gain[2];

    for (std::uint32_t h = 0; h < 2; ++h)
    {
        // The harder the reed is blown, the more it closes on each cycle: a soft saturation whose
        // drive grows with the level adds the upper harmonics of a strong tone.
        const Vec4 s = smooth[h];
        const Vec4 drive = 1.0f + driveRange * s;
        const Vec4 x = min4 (splat4 (3.0f), max4 (splat4 (-3.0f), load4 (sound.data() + 4 * h) * 0.5f * drive));
        raw[h] = x * (27.0f + x * x) / ((27.0f + 9.0f * x * x) * drive);
        // Loudness follows the level to the power 1.5.
        gain[h] = outputGain * s * sqrt4 (s);
    }

    // Frames past the end of a short chunk must not reach the ones that count.
    if (frames < chunk)
    {
        const Vec4Mask lane { 0, 1, 2, 3 };
        for (std::uint32_t h = 0; h < 2; ++h)
            raw[h] = lane + (int) (4 * h) < (int) frames ? raw[h] : zero;
    }

    // The tone filter, column by column of its matrix.
    Vec4 stage2[2];

    for (std::uint32_t h = 0; h < 2; ++h)
        stage2[h] = toneState2 * load4 (toneKeepPowers.data() + 4 * h) + toneState1 * load4 (toneCarry.data() + 4 * h);

    // (Frames 4 to 7 do not reach frames 0 to 3.)
    const auto column = [&] (std::uint32_t m, Vec4 x)
    {
        const float* response2 = toneStage2.data() + chunk - m;
        if (m < 4)
            stage2[0] += load4 (response2) * x;
        stage2[1] += load4 (response2 + 4) * x;
    };
    column (0, __builtin_shufflevector (raw[0], raw[0], 0, 0, 0, 0));
    column (1, __builtin_shufflevector (raw[0], raw[0], 1, 1, 1, 1));
    column (2, __builtin_shufflevector (raw[0], raw[0], 2, 2, 2, 2));
    column (3, __builtin_shufflevector (raw[0], raw[0], 3, 3, 3, 3));
    column (4, __builtin_shufflevector (raw[1], raw[1], 0, 0, 0, 0));
    column (5, __builtin_shufflevector (raw[1], raw[1], 1, 1, 1, 1));
    column (6, __builtin_shufflevector (raw[1], raw[1], 2, 2, 2, 2));
    column (7, __builtin_shufflevector (raw[1], raw[1], 3, 3, 3, 3));

    // The first stage matters only at the chunk's last frame.
    float state1 = toneState1 * toneKeepPowers[frames - 1];

    if (frames == chunk)
    {
        const Vec4 terms = load4 (toneLastRow.data()) * raw[0] + load4 (toneLastRow.data() + 4) * raw[1];
        state1 += (terms[0] + terms[1]) + (terms[2] + terms[3]);
    }
    else
    {
        Chunk input;
        std::memcpy (input.data(), raw, sizeof input);
        for (std::uint32_t m = 0; m < frames; ++m)
            state1 += toneStage1[chunk + frames - 1 - m] * input[m];
    }

    Vec4 out[2];
    for (std::uint32_t h = 0; h < 2; ++h)
        out[h] = stage2[h] * gain[h];

    toneState1 = state1;

    if (frames == chunk)
    {
        toneState2 = stage2[1][3];

        for (std::uint32_t h = 0; h < 2; ++h)
        {
            store4 (left + 4 * h, out[h]);
            store4 (right + 4 * h, out[h]);
        }
    }
    else
    {
        Chunk filtered, sounding;
        std::memcpy (filtered.data(), stage2, sizeof filtered);
        std::memcpy (sounding.data(), out, sizeof sounding);
        toneState2 = filtered[frames - 1];

        for (std::uint32_t j = 0; j < frames; ++j)
            left[j] = right[j] = sounding[j];
    }
}

QUILL_SYNTH_CLONES void ModelledEngine::renderSpan (float* left, float* right, std::uint32_t frames) noexcept
{
    const float target = note < 0 ? 0.0f : (breathResponse ? breath : velocityLevel);

    if (atRest)
    {
        if (target <= 0.0f)
        {
            std::fill (left, left + frames, 0.0f);
            std::fill (right, right + frames, 0.0f);
            return;
        }

        // A held note whose breath comes back after the voice had come to rest.
        reed.setNote (soundingNote(), false);
        reed.strike (strikeAmplitude);
        atRest = false;
    }

    const Approach& approach = target > level ? (breathResponse ? breathApproach : attackApproach)
                                              : (note < 0 ? releaseApproach : breathApproach);
    // The tone filter's range, worked out again only when the note moves.
    if (soundingNote() != toneNote)
    {
        toneNote = soundingNote();
        const double fundamentalHz = 440.0 * std::exp2 ((toneNote - 69.0) / 12.0);
        toneFundamentalHz = static_cast<float> (fundamentalHz);
        toneLog2Range = static_cast<float> (std::log2 (std::max (1.0, toneTopHz / fundamentalHz)));
    }

    // A level within 1e-5 of its target has settled there (a note held at a steady
    // breath): rounding would otherwise hold it a few ulps away for ever, each chunk working out
    // the approach again for a change of -100 dB.
    if (std::abs (level - target) < settledDistance && std::abs (smoothLevel - target) < settledDistance)
        level = smoothLevel = target;

    if (level == target && smoothLevel == target)
        for (std::uint32_t first = 0; first < frames; first += chunk)
            renderChunk<true> (left + first, right + first, std::min (chunk, frames - first), approach, target, toneLog2Range, toneFundamentalHz);
    else
        for (std::uint32_t first = 0; first < frames; first += chunk)
            renderChunk<false> (left + first, right + first, std::min (chunk, frames - first), approach, target, toneLog2Range, toneFundamentalHz);

    // Nothing blows and the voice is inaudible: it comes to rest, and renders exact zeros
    // (no denormals from a level that would otherwise shrink for ever).
    if (target <= 0.0f && smoothLevel < restLevel && level < restLevel)
        comeToRest();
}

void ModelledEngine::render (float* left, float* right, std::uint32_t frames, std::int64_t blockStartNs) noexcept
{
    renderWithTimedMessages (queue, frames, blockStartNs, sampleRate,
                             [this] (const TimedMidi& message) { apply (message); },
                             [this, left, right] (std::uint32_t first, std::uint32_t count) { renderSpan (left + first, right + first, count); });

    // One check per block: a sample that is not finite makes the sum so too (summed in a few
    // lanes at once, so that the additions need not wait for one another).
    std::array<float, chunk> sums {};
    std::uint32_t i = 0;

    for (; i + chunk <= frames; i += chunk)
        for (std::uint32_t j = 0; j < chunk; ++j)
            sums[j] += left[i + j];

    float sum = 0.0f;
    for (; i < frames; ++i)
        sum += left[i];
    for (const auto lane : sums)
        sum += lane;

    if (! std::isfinite (sum))
    {
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
        silence();
        unstable.store (true);
    }
}

void ModelledEngine::reset() noexcept
{
    queue.discardAll();
    silence();
    breath = 0.0f;
    bend = 0.0;
}

bool ModelledEngine::setBreathResponse (bool on) noexcept
{
    breathResponse = on;
    return true;
}

} // namespace quill::synth
