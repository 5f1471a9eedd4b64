#include "synth/SynthVoice.h"

#include <fstream>

namespace quill::synth
{

int voiceProgramFor (bool altoSaxMode, bool tenorSaxMode) noexcept
{
    if (tenorSaxMode && ! altoSaxMode)
        return GmProgram::tenorSax;

    return GmProgram::altoSax;
}

std::vector<std::string> defaultSoundFontCandidates()
{
    return { "/usr/share/sounds/sf2/TimGM6mb.sf2",
             "/usr/share/sounds/sf2/default-GM.sf2",
             "/usr/share/sounds/sf2/FluidR3_GM.sf2" };
}

std::optional<std::string> findSoundFont (const std::vector<std::string>& candidates,
                                          const std::function<bool (const std::string&)>& isReadable)
{
    for (const auto& path : candidates)
        if (isReadable (path))
            return path;

    return std::nullopt;
}

bool isReadableFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    return file.good() && file.peek() != std::ifstream::traits_type::eof();
}

} // namespace quill::synth
