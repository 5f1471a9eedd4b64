#include "../Instrument.h"

namespace quill
{

std::string Instrument::noteNameFor (int note)
{
    static const char* const pitchClasses[] = { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };

    // Floor division keeps negative notes (never produced in play) well-defined: -1 is "b-3".
    const long long n = note;
    const long long octave = n >= 0 ? n / 12 : -((11 - n) / 12);
    const auto pitchClass = (std::size_t) (n - octave * 12);

    return std::string (pitchClasses[pitchClass]) + std::to_string (octave - 2);
}

} // namespace quill
