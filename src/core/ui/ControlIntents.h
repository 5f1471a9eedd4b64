#pragma once

// What the keyboard and the panel's controls ask for, said once: every control that changes the
// transposition or the bass row goes through these, so they agree on the state and on what the
// panel shows. Each control keeps its own way with the synth and the log.

#include "core/Instrument.h"

#include <string>

namespace quill
{

/** The controls that change the transposition. */
enum class TranspositionControl
{
    /** The keys 8, 9 and 0: no cleanup; the sounding note stops only while MIDI is on, and only
        when a saxophone switch changes. */
    keyboard,
    /** The two hidden saxophone switches: the verbose cleanup first, the controller reset burst
        after; the sounding note stops whatever the MIDI switch says. */
    altoSwitch,
    tenorSwitch,
    /** The key list: keeps both switches in step; the sounding note stops only while MIDI is on. */
    keyList
};

/** Who switches the bass row: the down and up arrow keys set the switch on the panel and then
    say so; the switch itself already shows its new state. */
enum class BassRowControl { keyboard, bassSwitch };

namespace intents
{
    /** Sets the transposition as the given control does. keyListText is the item the key list
        shows, for its line. */
    void setTransposition (Instrument& in, Transposition to, TranspositionControl from,
                           const std::string& keyListText = {});

    void setBassRow (Instrument& in, bool on, BassRowControl from);
}

} // namespace quill
