// The built-in voices rendered offline, side by side in one run: what each costs holding a note
// and playing a fast phrase with the breath, how soon a breath onset sounds, and a few seconds
// of each (a swell, a legato figure, staccato tonguing) as WAV files with a spectrogram (PGM)
// for a musician to hear and see.
//
//   quill_voice_bench OUTPUT_DIR [SECONDS]
//
// Prints a Markdown table. The sampled voice plays TimGM6mb's alto saxophone with its breath
// response on, as under breath play; it is left out where the sound font is not installed.

#include "SynthTestSupport.h"

#include "synth/ModelledEngine.h"
#include "synth/SynthEngine.h"
#include "synth/SynthVoice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace quill::synth;

constexpr double rate = 48000.0;
constexpr std::uint32_t block = 64;

/** One voice behind the calls the bench needs, whichever engine it is. */
struct Voice
{
    std::string name;
    std::function<void (std::initializer_list<std::uint8_t>, std::int64_t)> post;
    std::function<void (float*, float*, std::uint32_t, std::int64_t)> render;
};

/** A timed list of messages, played into a voice while it renders; returns the left channel
    and the seconds the rendering took. */
struct Score
{
    struct Event { double at; std::vector<std::uint8_t> bytes; };
    std::vector<Event> events;
    double seconds = 0;

    void add (double at, std::initializer_list<std::uint8_t> bytes) { events.push_back ({ at, bytes }); }
    void noteOn (double at, int note) { add (at, { 0x90, std::uint8_t (note), 100 }); }
    void noteOff (double at, int note) { add (at, { 0x80, std::uint8_t (note), 0 }); }
    void breath (double at, int value) { add (at, { 0xb0, 2, std::uint8_t (std::clamp (value, 0, 127)) }); }

    /** The breath moving from one value to another in the controller's 4 ms steps. */
    void breathRamp (double from, double to, int startValue, int endValue)
    {
        for (double t = from; t < to; t += 0.004)
            breath (t, (int) std::lround (startValue + (endValue - startValue) * (t - from) / (to - from)));
        breath (to, endValue);
    }
};

std::int64_t ns (double seconds) { return (std::int64_t) std::llround (seconds * 1.0e9); }

/** What rendering a score cost: the time spent inside the render calls (what the audio
    callback would take), and the process's CPU time over the whole run (every thread:
    FluidSynth's library may keep threads of its own busy). */
struct Cost { double renderSeconds = 0, processCpuSeconds = 0; };

std::vector<float> perform (Voice& voice, Score score, Cost& cost)
{
    std::stable_sort (score.events.begin(), score.events.end(), [] (const auto& a, const auto& b) { return a.at < b.at; });
    const auto frames = (std::size_t) (score.seconds * rate);
    std::vector<float> out (frames), left (block), right (block);
    std::size_t next = 0;
    cost = {};

    // A second of silence first, not counted: loading a sound font leaves FluidSynth's
    // library with threads that spin for a while after it.
    for (std::size_t done = 0; done < (std::size_t) rate; done += block)
        voice.render (left.data(), right.data(), block, -ns (1.0));

    const auto cpuStart = std::clock();

    for (std::size_t done = 0; done < frames; done += block)
    {
        const double blockStart = (double) done / rate, blockEnd = (double) (done + block) / rate;

        // Messages reach the queue a block ahead, as from the message thread, stamped with their time.
        while (next < score.events.size() && score.events[next].at < blockEnd)
        {
            const auto& e = score.events[next++];
            std::vector<std::uint8_t> bytes = e.bytes;
            voice.post ({ bytes[0], bytes.size() > 1 ? bytes[1] : std::uint8_t (0), bytes.size() > 2 ? bytes[2] : std::uint8_t (0) }, ns (e.at));
        }

        const auto n = (std::uint32_t) std::min<std::size_t> (block, frames - done);
        const auto started = std::chrono::steady_clock::now();
        voice.render (left.data(), right.data(), n, ns (blockStart));
        cost.renderSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        std::copy (left.begin(), left.begin() + n, out.begin() + (std::ptrdiff_t) done);
    }

    cost.processCpuSeconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return out;
}

void writeWav (const std::string& path, const std::vector<float>& samples)
{
    std::ofstream file (path, std::ios::binary);
    const auto put32 = [&file] (std::uint32_t v) { file.write (reinterpret_cast<const char*> (&v), 4); };
    const auto put16 = [&file] (std::uint16_t v) { file.write (reinterpret_cast<const char*> (&v), 2); };
    const auto bytes = (std::uint32_t) (samples.size() * 2);
    file.write ("RIFF", 4); put32 (36 + bytes); file.write ("WAVEfmt ", 8);
    put32 (16); put16 (1); put16 (1); put32 ((std::uint32_t) rate); put32 ((std::uint32_t) rate * 2); put16 (2); put16 (16);
    file.write ("data", 4); put32 (bytes);
    for (float s : samples)
        put16 ((std::uint16_t) (std::int16_t) std::lround (std::clamp (s, -1.0f, 1.0f) * 32767.0f));
}

/** A spectrogram as a greyscale PGM: time to the right, 0 to 6 kHz upwards, -100 to 0 dBFS. */
void writeSpectrogram (const std::string& path, const std::vector<float>& samples)
{
    constexpr std::size_t n = 1024, hop = 480, height = 128;
    const auto width = samples.size() > n ? (samples.size() - n) / hop : 0;
    std::vector<std::uint8_t> image (width * height, 0);

    for (std::size_t x = 0; x < width; ++x)
        for (std::size_t y = 0; y < height; ++y)
        {
            const double hz = 6000.0 * (double) y / height;
            const double w = 2.0 * 3.14159265358979 * hz / rate;
            std::complex<double> sum;
            for (std::size_t i = 0; i < n; ++i)
                sum += std::polar ((0.5 - 0.5 * std::cos (2.0 * 3.14159265358979 * (double) i / n)) * samples[x * hop + i], -w * (double) i);
            const double db = 20.0 * std::log10 (std::abs (sum) / (n / 4.0) + 1.0e-12);
            image[(height - 1 - y) * width + x] = (std::uint8_t) std::clamp ((db + 100.0) * 2.55, 0.0, 255.0);
        }

    std::ofstream file (path, std::ios::binary);
    file << "P5\n" << width << " " << height << "\n255\n";
    file.write (reinterpret_cast<const char*> (image.data()), (std::streamsize) image.size());
}

Score holding (double seconds)
{
    Score s;
    s.seconds = seconds;
    s.breath (0.0, 100);
    s.noteOn (0.0, 72);
    return s;
}

/** Some eight notes a second, legato under a breath that swells and falls in 4 ms steps. */
Score fastPhrase (double seconds)
{
    Score s;
    s.seconds = seconds;
    const int notes[] = { 62, 64, 66, 67, 69, 71, 73, 74, 73, 71, 69, 67, 66, 64 };
    int previous = -1, i = 0;
    for (double t = 0; t < seconds - 0.2; t += 0.12, ++i)
    {
        const int note = notes[i % 14];
        s.noteOn (t, note);
        if (previous >= 0)
            s.noteOff (t, previous);
        previous = note;
    }
    for (double t = 0; t + 1.0 <= seconds; t += 1.0)
    {
        s.breathRamp (t, t + 0.5, 40, 110);
        s.breathRamp (t + 0.5, t + 1.0, 110, 40);
    }
    return s;
}

Score swell()
{
    Score s;
    s.seconds = 4.5;
    s.noteOn (0.0, 64);
    s.breathRamp (0.0, 2.0, 0, 127);
    s.breathRamp (2.0, 4.0, 127, 0);
    s.noteOff (4.0, 64);
    return s;
}

Score legatoFigure()
{
    Score s;
    s.seconds = 3.0;
    s.breathRamp (0.0, 0.08, 0, 85);
    const int notes[] = { 62, 66, 69, 72, 74, 72, 69, 66, 62 };
    double t = 0;
    for (std::size_t i = 0; i < std::size (notes); ++i, t += 0.28)
    {
        s.noteOn (t, notes[i]);
        if (i > 0)
            s.noteOff (t, notes[i - 1]);
    }
    s.breathRamp (t, t + 0.06, 85, 0);
    s.noteOff (t + 0.06, notes[std::size (notes) - 1]);
    return s;
}

Score staccato()
{
    Score s;
    s.seconds = 3.0;
    const int notes[] = { 69, 69, 71, 73, 74, 73, 71, 69, 69, 69 };
    double t = 0.05;
    for (int note : notes)
    {
        s.noteOn (t, note);
        s.breathRamp (t, t + 0.012, 0, 95);
        s.breathRamp (t + 0.11, t + 0.13, 95, 0);
        s.noteOff (t + 0.13, note);
        t += 0.25;
    }
    return s;
}

double onsetMs (Voice& voice)
{
    Score s;
    s.seconds = 0.3;
    s.breath (0.05, 100);
    s.noteOn (0.05, 72);
    Cost cost;
    const auto out = perform (voice, s, cost);
    const auto found = std::find_if (out.begin(), out.end(), [] (float v) { return std::fabs (v) > 0.01f; });
    return found == out.end() ? -1 : ((double) (found - out.begin()) / rate - 0.05) * 1000.0;
}

/** Note 50 to 84 held at each breath level: the pitch's distance from equal temperament. */
std::string tuningRow (const std::function<Voice()>& make, const std::string& name)
{
    double worstMedium = 0, worstRange = 0;
    std::string offNotes;

    for (int note = 50; note <= 84; ++note)
        for (const int level : { 64, 20, 40, 80, 100, 127 })
        {
            auto voice = make();
            Score s;
            s.seconds = 0.5;
            s.breath (0.0, level);
            s.noteOn (0.0, note);
            Cost cost;
            const auto sound = perform (voice, s, cost);
            const auto from = sound.size() - (std::size_t) (0.15 * rate);
            const double cents = quill::synth::test::centsBetween (quill::synth::test::fundamentalHz (sound.data() + from, sound.size() - from, rate),
                                                                   quill::synth::test::noteHz (note));
            const double off = std::fabs (cents);
            if (level == 64)
            {
                worstMedium = std::max (worstMedium, off);
                if (off > 10.0)
                    offNotes += (offNotes.empty() ? "" : ", ") + std::to_string (note)
                              + (off > 1.0e6 ? std::string (" (no pitch)") : " (" + std::to_string ((int) std::lround (cents)) + ")");
            }
            worstRange = std::max (worstRange, off);
        }

    const auto shown = [] (double cents) { return cents > 1.0e6 ? std::string ("no pitch") : std::to_string ((int) std::lround (cents)); };
    return "| " + name + " | " + shown (worstMedium) + " | " + shown (worstRange) + " | " + (offNotes.empty() ? "none" : offNotes) + " |";
}

/** Note 69 held at each breath level: loudness (RMS) and brightness (spectral centroid). */
std::string dynamicsRow (const std::function<Voice()>& make, const std::string& name)
{
    std::string row = "| " + name + " |";

    for (const int level : { 0, 20, 40, 60, 80, 100, 127 })
    {
        auto voice = make();
        Score s;
        s.seconds = 0.5;
        s.breath (0.0, level);
        s.noteOn (0.0, 69);
        Cost cost;
        const auto sound = perform (voice, s, cost);
        constexpr std::size_t n = 4096;
        const auto from = sound.size() - n;
        double weighted = 0, total = 0;
        for (std::size_t bin = 1; bin < n / 2; ++bin)
        {
            std::complex<double> sum;
            for (std::size_t i = 0; i < n; ++i)
                sum += std::polar ((0.5 - 0.5 * std::cos (2.0 * 3.14159265358979 * (double) i / n)) * sound[from + i],
                                   -2.0 * 3.14159265358979 * (double) bin * (double) i / n);
            weighted += std::norm (sum) * (double) bin * rate / n;
            total += std::norm (sum);
        }
        char cell[64];
        std::snprintf (cell, sizeof (cell), " %.1f dB, %.0f Hz |", quill::synth::test::rmsDb (sound.data() + from, n), total > 0 ? weighted / total : 0.0);
        row += cell;
    }

    return row;
}

Voice modelledVoice (std::shared_ptr<ModelledEngine> engine)
{
    engine->setBreathResponse (true);
    return { "modelled",
             [engine] (std::initializer_list<std::uint8_t> b, std::int64_t t) { engine->post (b.begin(), ((*b.begin() & 0xf0) == 0xc0) ? 2 : 3, t); },
             [engine] (float* l, float* r, std::uint32_t n, std::int64_t t) { engine->render (l, r, n, t); } };
}

Voice sampledVoice (std::shared_ptr<SynthEngine> engine)
{
    engine->setBreathResponse (true);
    const std::uint8_t program[] = { 0xc0, GmProgram::altoSax };
    engine->post (program, 2, 0);
    return { "sampled",
             [engine] (std::initializer_list<std::uint8_t> b, std::int64_t t) { engine->post (b.begin(), ((*b.begin() & 0xf0) == 0xc0) ? 2 : 3, t); },
             [engine] (float* l, float* r, std::uint32_t n, std::int64_t t) { engine->render (l, r, n, t); } };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: quill_voice_bench OUTPUT_DIR [SECONDS]\n");
        return 2;
    }

    const std::string dir = argv[1];
    const double seconds = argc > 2 ? std::max (1.0, std::atof (argv[2])) : 10.0;

    struct Made { std::function<Voice()> make; std::string name; };
    std::vector<Made> voices;
    voices.push_back ({ [] { return modelledVoice (std::shared_ptr<ModelledEngine> (ModelledEngine::create (rate))); }, "modelled" });

    const auto font = findSoundFont (defaultSoundFontCandidates(), isReadableFile);
    if (font.has_value())
    {
        voices.push_back ({ [&font]
        {
            std::string error;
            std::shared_ptr<SynthEngine> engine (SynthEngine::create (*font, rate, error));
            if (engine == nullptr)
                std::fprintf (stderr, "sampled voice: %s\n", error.c_str());
            return engine == nullptr ? Voice {} : sampledVoice (engine);
        }, "sampled" });
    }

    std::printf ("| voice (48 kHz, %u-frame blocks) | holding note 72 at breath 100: render / process CPU (%% of one core) "
                 "| fast phrase with breath: render / process CPU (%% of one core) | breath onset to -40 dBFS (ms) |\n", block);
    std::printf ("|---|---|---|---|\n");

    for (const auto& made : voices)
    {
        Cost hold, phrase, cost;
        auto voice = made.make();
        if (! voice.render)
            continue;

        perform (voice, holding (seconds), hold);
        voice = made.make();
        perform (voice, fastPhrase (seconds), phrase);
        voice = made.make();
        const double onset = onsetMs (voice);

        const auto percent = [seconds] (double s) { return 100.0 * s / seconds; };
        std::printf ("| %s | %.3f / %.3f | %.3f / %.3f | %.1f |\n", voice.name.c_str(),
                     percent (hold.renderSeconds), percent (hold.processCpuSeconds),
                     percent (phrase.renderSeconds), percent (phrase.processCpuSeconds), onset);

        const std::pair<const char*, Score> takes[] = { { "swell", swell() }, { "legato", legatoFigure() }, { "staccato", staccato() } };
        for (const auto& [takeName, score] : takes)
        {
            voice = made.make();
            const auto sound = perform (voice, score, cost);
            const auto base = dir + "/" + voice.name + "-" + takeName;
            writeWav (base + ".wav", sound);
            writeSpectrogram (base + ".pgm", sound);
        }
    }

    // Tuning and dynamics: one engine per voice, reset between the notes.
    std::printf ("\n| voice (48 kHz) | notes 50-84 at breath 64: worst (cents) | at breath 20 to 127: worst (cents) | notes more than 10 cents off at breath 64 (cents) |\n");
    std::printf ("|---|---|---|---|\n");
    for (const auto& made : voices)
    {
        auto once = made.make();
        if (! once.render)
            continue;
        std::printf ("%s\n", tuningRow ([&once] { once.post ({ 0xb0, 121, 0 }, 0); once.post ({ 0xb0, 120, 0 }, 0); return once; }, made.name).c_str());
    }

    std::printf ("\n| voice, note 69 (RMS, spectral centroid) | breath 0 | 20 | 40 | 60 | 80 | 100 | 127 |\n");
    std::printf ("|---|---|---|---|---|---|---|---|\n");
    for (const auto& made : voices)
    {
        auto once = made.make();
        if (! once.render)
            continue;
        std::printf ("%s\n", dynamicsRow ([&once] { once.post ({ 0xb0, 121, 0 }, 0); once.post ({ 0xb0, 120, 0 }, 0); return once; }, made.name).c_str());
    }

    return 0;
}
