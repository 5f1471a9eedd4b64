#pragma once

#include <juce_graphics/juce_graphics.h>

/** An Orbitron font of the given height: by name when the system resolves it, else from the
    embedded faces, else Helvetica. Logs which, once per run each. */
juce::Font getOrbitronFont (float height, bool bold);
