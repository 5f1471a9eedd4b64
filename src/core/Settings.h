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

/** How far every note is moved up from concert pitch: 0 to 11 semitones. It is the one stored
    truth behind the key list and the two saxophone switches: Eb alto and Bb tenor are two of its
    values, so they can never disagree with it or with each other. */
class Transposition
{
public:
    static constexpr int ebAltoSemitones = 3;
    static constexpr int bbTenorSemitones = 10;

    static constexpr Transposition concert() { return Transposition(); }
    static constexpr Transposition ebAlto() { return Transposition (ebAltoSemitones); }
    static constexpr Transposition bbTenor() { return Transposition (bbTenorSemitones); }

    constexpr Transposition() = default;
    /** Semitones outside 0 to 11 count as concert pitch. */
    constexpr explicit Transposition (int semitonesUp)
        : value (semitonesUp >= 0 && semitonesUp <= 11 ? semitonesUp : 0) {}

    constexpr int semitones() const { return value; }
    constexpr bool isConcert() const { return value == 0; }
    constexpr bool isEbAlto() const { return value == ebAltoSemitones; }
    constexpr bool isBbTenor() const { return value == bbTenorSemitones; }
    /** Either saxophone switch is on. */
    constexpr bool isSaxophone() const { return isEbAlto() || isBbTenor(); }

    constexpr bool operator== (const Transposition&) const = default;

private:
    int value = 0;
};

/** What the player has set on the panel: plain values, read everywhere, changed by the control
    callbacks (tests may set them directly to reach a situation). */
struct Settings
{
    int latencyMs = 30;
    bool midiActive = true;
    int velocity = 70;
    int expressionValue = 0;
    Transposition transposition;
    bool bassRowMode = false;
    bool authenticFingering = false;
    /** Set through Instrument::setBreathSource, which ends what the change leaves unowned. */
    BreathSource breathSource = BreathSource::off;
    /** Breath play sends the breath as expression (controller 11) too, for synths that ignore
        the breath controller. */
    bool breathAlsoSendsExpression = false;

    bool operator== (const Settings&) const = default;
};

} // namespace quill
