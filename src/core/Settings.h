#pragma once

#include <optional>
#include <string_view>

namespace quill
{

/** Where the breath comes from. Off: the keys start and end the notes. */
enum class BreathSource { off, midi, mic };

/** The source's name as the command line and the log give it: "off", "midi" or "mic". */
constexpr const char* breathSourceName (BreathSource source)
{
    switch (source)
    {
        case BreathSource::midi: return "midi";
        case BreathSource::mic:  return "mic";
        case BreathSource::off:  break;
    }

    return "off";
}

/** The source of that name, if one has it. */
constexpr std::optional<BreathSource> breathSourceNamed (std::string_view name)
{
    for (auto source : { BreathSource::off, BreathSource::midi, BreathSource::mic })
        if (name == breathSourceName (source))
            return source;

    return std::nullopt;
}

/** What the player has set on the panel: plain values, read everywhere, changed by the control
    callbacks (tests may set them directly to reach a situation). */
struct Settings
{
    int latencyMs = 30;
    bool midiActive = true;
    int velocity = 70;
    int expressionValue = 0;
    bool altoSaxMode = false;
    bool tenorSaxMode = false;
    bool bassRowMode = false;
    int keyTransposition = 0;
    bool authenticFingering = false;
    /** Set through Instrument::setBreathSource, which ends what the change leaves unowned. */
    BreathSource breathSource = BreathSource::off;
    /** Breath play sends the breath as expression (controller 11) too, for synths that ignore
        the breath controller. */
    bool breathAlsoSendsExpression = false;

    bool operator== (const Settings&) const = default;
};

} // namespace quill
