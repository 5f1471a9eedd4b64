// Prints the peak and RMS level, in dBFS, of the first channel of a WAV file (16-, 24- or 32-bit
// PCM, or 32-bit float), over the whole file or from a start time to an end time in seconds:
//   wav_level <file.wav> [from seconds] [to seconds]
// Output: "peak <dB> rms <dB> seconds <analysed length>"; -200 stands for digital silence.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
    std::uint32_t readU32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((std::uint32_t) p[3] << 24); }
    std::uint16_t readU16 (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

    double toDb (double value) { return value > 0 ? 20.0 * std::log10 (value) : -200.0; }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: wav_level <file.wav> [from seconds] [to seconds]\n");
        return 2;
    }

    std::ifstream in (argv[1], std::ios::binary);
    const std::vector<unsigned char> file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    if (file.size() < 12 || std::memcmp (file.data(), "RIFF", 4) != 0 || std::memcmp (file.data() + 8, "WAVE", 4) != 0)
    {
        std::fprintf (stderr, "wav_level: %s is not a WAV file\n", argv[1]);
        return 1;
    }

    int format = 0, channels = 0, bits = 0;
    double rate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;

    for (std::size_t at = 12; at + 8 <= file.size();)
    {
        const auto size = readU32 (&file[at + 4]);
        const auto* body = &file[at + 8];
        const auto available = std::min<std::size_t> (size, file.size() - at - 8);

        if (std::memcmp (&file[at], "fmt ", 4) == 0 && available >= 16)
        {
            format = readU16 (body);
            channels = readU16 (body + 2);
            rate = readU32 (body + 4);
            bits = readU16 (body + 14);

            if (format == 0xfffe && available >= 26) // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
                format = readU16 (body + 24);
        }
        else if (std::memcmp (&file[at], "data", 4) == 0)
        {
            data = body;
            dataSize = available;
        }

        at += 8 + size + (size & 1);
    }

    const int bytes = bits / 8;

    if (data == nullptr || channels <= 0 || rate <= 0 || ! ((format == 1 && (bits == 16 || bits == 24 || bits == 32)) || (format == 3 && bits == 32)))
    {
        std::fprintf (stderr, "wav_level: unsupported WAV format %d with %d bits\n", format, bits);
        return 1;
    }

    const std::size_t frames = dataSize / (std::size_t) (bytes * channels);
    const auto from = (std::size_t) std::max (0.0, (argc > 2 ? std::atof (argv[2]) : 0.0) * rate);
    const auto to = std::min (frames, argc > 3 ? (std::size_t) (std::atof (argv[3]) * rate) : frames);

    double peak = 0, sum = 0;

    for (std::size_t frame = from; frame < to; ++frame)
    {
        const unsigned char* p = data + frame * (std::size_t) (bytes * channels);
        double value = 0;

        if (format == 3)
        {
            float f;
            std::memcpy (&f, p, 4);
            value = f;
        }
        else if (bits == 16)
            value = (std::int16_t) readU16 (p) / 32768.0;
        else if (bits == 24)
            value = (double) ((std::int32_t) ((std::uint32_t) p[0] << 8 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 24) >> 8) / 8388608.0;
        else
            value = (std::int32_t) readU32 (p) / 2147483648.0;

        peak = std::max (peak, std::fabs (value));
        sum += value * value;
    }

    const auto count = to > from ? to - from : 0;
    std::printf ("peak %.1f rms %.1f seconds %.3f\n", toDb (peak), toDb (count > 0 ? std::sqrt (sum / (double) count) : 0.0), (double) count / rate);
    return 0;
}
