#pragma once

#include "core/Instrument.h"

#include <juce_graphics/juce_graphics.h>

/** The two font discovery passes that the main component's constructor logs, and the set-up of
    its three panel fonts. All lines go to the given log. */
namespace PanelFonts
{
    void runFirstDiscoveryPass (quill::LogSink& log);
    void runSecondDiscoveryPass (quill::LogSink& log);
    void setUp (juce::Font& noteFont, juce::Font& hintFont, juce::Font& labelFont);

    /** The first pass, searching beside the given application file instead of this process's. */
    void runFirstDiscoveryPass (quill::LogSink& log, const juce::File& applicationFile);
    /** The second pass over the given typeface names, application file and working folder. */
    void runSecondDiscoveryPass (quill::LogSink& log, const juce::StringArray& typefaceNames,
                                 const juce::File& applicationFile, const juce::File& workingFolder);
}
