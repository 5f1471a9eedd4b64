// The FluidSynth engine where FluidSynth is not built (the Windows build): the library is
// reported missing, so no engine is ever made and the built-in synthesizer is not offered, as on
// a Linux machine without libfluidsynth.

#include "synth/SynthEngine.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quill::synth
{

std::int64_t monotonicNowNs() noexcept
{
    using namespace std::chrono;
    return duration_cast<nanoseconds> (steady_clock::now().time_since_epoch()).count();
}

namespace
{
    constexpr const char* notBuilt = "FluidSynth is not part of this build";
}

struct SynthEngine::FluidParts {};

bool SynthEngine::libraryIsAvailable (std::string& whyNot)
{
    whyNot = notBuilt;
    return false;
}

std::unique_ptr<SynthEngine> SynthEngine::create (const std::string&, double, std::string& error)
{
    error = notBuilt;
    return nullptr;
}

// No engine exists in this build; the members below are never reached.
SynthEngine::SynthEngine (std::unique_ptr<FluidParts> parts, double rate)
    : fluid (std::move (parts)), sampleRate (rate) {}

SynthEngine::~SynthEngine() = default;

bool SynthEngine::post (const std::uint8_t*, std::size_t, std::int64_t) noexcept { return false; }

void SynthEngine::render (float* left, float* right, std::uint32_t frames, std::int64_t) noexcept
{
    std::fill (left, left + frames, 0.0f);
    std::fill (right, right + frames, 0.0f);
}

void SynthEngine::reset() noexcept {}
bool SynthEngine::setBreathResponse (bool) noexcept { return false; }
int SynthEngine::activeVoiceCount() const noexcept { return 0; }
int SynthEngine::programOn (int) const noexcept { return 0; }
void SynthEngine::apply (const TimedMidi&) noexcept {}

} // namespace quill::synth
