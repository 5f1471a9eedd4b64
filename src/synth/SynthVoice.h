#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quill::synth
{

/** General MIDI programs (0-based) of the saxophones in a General MIDI sound font. */
namespace GmProgram
{
    constexpr int sopranoSax = 64;
    constexpr int altoSax = 65;
    constexpr int tenorSax = 66;
}

/** The saxophone that sounds for the instrument's transposition: the alto in Eb mode, the
    tenor in Bb mode, and the alto at concert pitch too. The alto's samples keep a clear
    fundamental from MIDI 38 to 92, which covers everything the fingerings, the octave keys and
    the transpositions reach; the soprano's thin top loses its fundamental (note 92 measures an
    octave high) and its real range starts a fifth above the lowest concert note. */
int voiceProgramFor (bool altoSaxMode, bool tenorSaxMode) noexcept;

/** Where Debian installs General MIDI sound fonts, in the order they are tried: the small
    TimGM6mb (timgm6mb-soundfont), then whatever the system's default-GM alternative names. Only
    SF2 files: a compressed SF3 font is decoded whole when it loads, which takes many seconds. */
std::vector<std::string> defaultSoundFontCandidates();

/** The first candidate that is a readable file. */
std::optional<std::string> findSoundFont (const std::vector<std::string>& candidates,
                                          const std::function<bool (const std::string&)>& isReadableFile);

bool isReadableFile (const std::string& path);

} // namespace quill::synth
