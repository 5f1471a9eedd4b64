#pragma once

// Helpers for the shell tests: rendering into images, and putting the process-wide font state
// back the way the application sets it up at start-up.

#include "shell/ui/OrbitronTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
    // JUCE's own step of its message loop (external linkage, not in its public headers). The
    // public runDispatchLoopUntil needs modal loops, which the app does not build with.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace quill::shelltest
{

/** Runs JUCE's message loop (posted closures, timers, watched descriptors, async updates) for the
    given time, or until done() says so. */
inline void pumpMessages (int milliseconds, const std::function<bool()>& done = {})
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! (done && done()) && juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}


/** Pixels of the image that are not fully transparent. */
inline int inkPixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                ++count;

    return count;
}

/** The text drawn in white with the font on a transparent image. */
inline juce::Image renderText (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 300, 80, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return image;
}

/** The font state the application has after its start-up registration: the resolving look and
    feel, both embedded faces kept, "Orbitron" the default sans-serif name. */
inline void resetFontsToStartupState()
{
    OrbitronTypefaces::uninstall();
    OrbitronTypefaces::install();
    OrbitronTypefaces::createFromEmbedded (false);
    OrbitronTypefaces::createFromEmbedded (true);
    OrbitronTypefaces::setDefaultSansSerifTypefaceName ("Orbitron");
}

/** The name of the face a font resolves to when drawn. */
inline juce::String resolvedName (const juce::Font& font)
{
    auto typeface = font.getTypefacePtr();
    return typeface != nullptr ? typeface->getName() : juce::String();
}

inline juce::String resolvedStyle (const juce::Font& font)
{
    auto typeface = font.getTypefacePtr();
    return typeface != nullptr ? typeface->getStyle() : juce::String();
}

/** Child components of a given type that satisfy a test; the test fails unless exactly one does. */
template <typename ComponentType, typename Predicate>
ComponentType& onlyChild (juce::Component& parent, Predicate&& matches, const std::string& what)
{
    std::vector<ComponentType*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            if (matches (*typed))
                found.push_back (typed);

    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected exactly one " << what << ", found " << found.size();
        throw std::runtime_error ("no unique " + what);
    }

    return *found.front();
}

} // namespace quill::shelltest
