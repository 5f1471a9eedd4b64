#pragma once

// The controls that change the transposition or the bass row, and what the panel shows and the
// log says of such a change, said once for the keys and the widgets alike.

#include "core/Settings.h"
#include "core/platform/Panel.h"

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

/** What the panel and the log say of a change; the instrument makes the change
    (Instrument::setTransposition, setBassRow). */
namespace intents
{
    /** The panel follows the change without running any callback. The key list keeps both
        saxophone switches in step and already shows its own choice; the keys and the switches
        set only the switches that change (a clicked switch shows its state already: it gets its
        label) and show the transposition in the key list. */
    void showTransposition (Panel& panel, Transposition before, Transposition now, TranspositionControl from);

    /** True for the two hidden saxophone switches. */
    bool isSaxophoneSwitch (TranspositionControl from);
    /** A saxophone switch's line: its name and whether it is now on. */
    std::string switchLine (TranspositionControl from, Transposition to);
    /** The line of the key (8, 9 or 0) that chose this transposition. */
    const char* keyboardLine (Transposition to);
    std::string bassRowLine (bool on);
}

} // namespace quill
