#include "shell/ui/OrbitronFont.h"

#include "shell/ui/OrbitronTypefaces.h"

#include "core/platform/LogSink.h"

#include <atomic>

namespace
{
    void logLine (const juce::String& line)
    {
        quill::StdoutLogSink().writeLine (line.toStdString());
    }

    /** True the first time it is called for the given flag, in the whole process. */
    bool firstTime (std::atomic<bool>& flag)
    {
        return ! flag.exchange (true);
    }

    std::atomic<bool> orbitronLogged { false };
    std::atomic<bool> fallbackLogged { false };
}

juce::Font getOrbitronFont (float height, bool bold)
{
    const auto style = bold ? juce::Font::bold : juce::Font::plain;
    juce::Font font ("Orbitron", height, style);

    // Judged by the face the name resolves to: a name the system does not know still reports
    // itself as "Orbitron" but draws nothing.
    const auto resolved = font.getTypefacePtr();

    if (resolved != nullptr && resolved->getName().containsIgnoreCase ("orbitron"))
    {
        if (firstTime (orbitronLogged))
            logLine ("Using Orbitron font: " + font.getTypefaceName());

        return font;
    }

    try
    {
        if (auto typeface = OrbitronTypefaces::createFromEmbedded (bold))
            return juce::Font (typeface).withHeight (height);
    }
    catch (...)
    {
    }

    font = juce::Font ("Helvetica", height, style);

    if (firstTime (fallbackLogged))
        logLine ("USING FALLBACK FONT: " + font.getTypefaceName() + " instead of Orbitron");

    return font;
}
