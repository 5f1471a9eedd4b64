// The JACK client library on Windows: not looked for. The Windows build reaches other programs
// through the system's MIDI devices (a loopback port to a DAW) and sounds through JUCE's audio
// devices, so the JACK devices are simply absent, as on a Linux machine without libjack.

#include "jack/JackLibrary.h"

namespace quill::jack
{

JackLibrary::JackLibrary (const std::string&)
{
    error = "JACK is not used on Windows";
}

JackLibrary::~JackLibrary() = default;

} // namespace quill::jack
