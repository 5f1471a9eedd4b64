#pragma once

#include "core/Settings.h"
#include "shell/input/KeyPositions.h"
#include "core/fingering/FingeringMap.h"

/** How this run was started, as the command line set it: handed from the process entry through
    the application and its window to the main component, which reads it while it builds. */
struct RunOptions
{
    /** --quiet (the desktop entry's start): the log keeps the start-up summary, the devices,
        warnings and errors, and leaves out the per-chord diagnostics, since standard output
        then goes to the system journal. In a terminal the full log stays. */
    bool quietLog = false;

    /** --breath: where the breath that starts and ends the notes comes from (off: the keys). */
    quill::BreathSource breathSource = quill::BreathSource::off;

    /** --keys: the keys named by the characters they type, or by their places on a US keyboard. */
    KeyReading keyReading = KeyReading::character;
    /** --map: the fingering map to play; nullptr for the default map. */
    quill::fingering::MapHandle fingeringMap;
    /** --voice: which built-in voice is offered first, so that start-up plays it when no other
        output is found. Either way the other is offered after it, and the sampled one only
        where FluidSynth and a sound font are installed. */
    enum class Voice { sampled, modelled };
    Voice voice = Voice::sampled;
};
