#include "synth/ModelledEngine.h"

#include <algorithm>
#include <cmath>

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
}

bool ModelledEngine::post (const std::uint8_t* data, std::size_t size, std::int64_t timeNs) noexcept
{
    if (data == nullptr || size == 0 || size > 3)
        return false;

    TimedMidi message;
    message.size = static_cast<std::uint8_t> (size);
    std::copy (data, data + size, message.bytes.begin());
    message.timeNs = timeNs;
    return queue.push (message);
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

void ModelledEngine::renderSpan (float* left, float* right, std::uint32_t frames) noexcept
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

    const float approach = target > level ? (breathResponse ? breathCoefficient : attackCoefficient)
                                          : (note < 0 ? releaseCoefficient : breathCoefficient);
    const double fundamentalHz = 440.0 * std::exp2 ((soundingNote() - 69.0) / 12.0);
    const double toneRange = std::max (1.0, toneTopHz / fundamentalHz);

    // Three passes over the block, each with its state in locals: the level and the pressure
    // (the level kept in the right channel for now), the reed, then the tone and loudness.
    float levelNow = level, smoothNow = smoothLevel;

    for (std::uint32_t i = 0; i < frames; ++i)
    {
        levelNow += (target - levelNow) * approach;
        smoothNow += (levelNow - smoothNow) * smoothCoefficient;
        right[i] = smoothNow;
        left[i] = blowingPressure * std::min (1.0f, smoothNow / airShare);
    }

    level = levelNow;
    smoothLevel = smoothNow;
    reed.process (left, frames);

    float toneNow = tone, state1 = toneState1, state2 = toneState2;
    int countdown = toneCountdown;

    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float s = right[i];

        if (--countdown <= 0)
        {
            countdown = toneUpdateFrames;
            const double cutoff = std::min (0.45 * sampleRate, fundamentalHz * std::pow (toneRange, (double) s));
            toneNow = static_cast<float> (1.0 - std::exp (-2.0 * pi * cutoff / sampleRate));
        }

        // The harder the reed is blown, the more it closes on each cycle: a soft saturation whose
        // drive grows with the level adds the upper harmonics of a strong tone.
        const float drive = 1.0f + driveRange * s;
        const float x = std::clamp (left[i] * 0.5f * drive, -3.0f, 3.0f);
        const float raw = x * (27.0f + x * x) / ((27.0f + 9.0f * x * x) * drive);
        state1 += (raw - state1) * toneNow;
        state2 += (state1 - state2) * toneNow;
        // Loudness follows the level to the power 1.5.
        const float out = state2 * outputGain * s * std::sqrt (s);
        left[i] = right[i] = out;
    }

    tone = toneNow;
    toneState1 = state1;
    toneState2 = state2;
    toneCountdown = countdown;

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

    // One check per block: a sample that is not finite makes the sum so too.
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < frames; ++i)
        sum += left[i];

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
