#pragma once

// Drives processCurrentKeys directly: the held keys are set, the fingering window is closed the
// way the key-state handler closes it on every change, and the virtual clock is moved by hand.
// No scheduler tick runs unless a test calls rig.advance.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill::test
{

class ResolverRig : public Rig
{
public:
    Instrument& in() { return instrument; }

    /** A change of the held keys as the key-state handler makes it: closes the window, and
        resolves when keys remain held. */
    void change (const std::string& names)
    {
        own::heldKeys (instrument).holdKeys (keys (names));
        own::resolver (instrument).closeWindow();

        if (! instrument.heldKeys.activeKeys().empty())
            instrument.processCurrentKeys();
    }

    void call() { instrument.processCurrentKeys(); }
    void wait (std::uint32_t ms) { clock.set (clock.nowMs() + ms); }

    /** Changes to the chord and holds it until its window closes (one latency later). */
    void play (const std::string& names)
    {
        change (names);
        wait ((std::uint32_t) instrument.settings.latencyMs);
        call();
    }

    /** The lines written since the last clear, then clears. */
    std::vector<std::string> takeLines()
    {
        auto lines = log.lines;
        log.clear();
        return lines;
    }
};

inline std::string joined (const std::vector<std::string>& lines)
{
    std::string text;

    for (const auto& l : lines)
        text += l + "\n";

    return text;
}

inline MidiMessage on (int note, int velocity) { return test::NoteMessages::noteOn (1, note, velocity); }
inline MidiMessage off (int note, int velocity) { return test::NoteMessages::noteOff (1, note, velocity); }

inline std::string hexList (const std::vector<MidiMessage>& messages)
{
    std::string text;

    for (const auto& m : messages)
        text += toHex (m) + "\n";

    return text;
}

} // namespace quill::test
