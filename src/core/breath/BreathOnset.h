#pragma once

#include "core/Settings.h"
#include "core/breath/BreathState.h"
#include "core/fingering/KeyNames.h"
#include "core/midi/SoundingNotes.h"

namespace quill::breath
{

/** What a breath reaching the onset level does to the note the fingers chose. */
struct Onset
{
    enum class Action
    {
        none,     ///< no note chosen, a note sounds already (its own, or one a hold keeps), or MIDI is off
        settling, ///< a note-on is queued or the keys changed since they chose: the window decides
        strike,   ///< the chosen note strikes now, at the onset's velocity
    };

    Action action = Action::none;
    int note = -1;
    int velocity = 0;
    /** The older note a hold keeps that the strike takes over from, or -1. A hold that keeps
        the chosen note itself has it sounding already. */
    int takesOverFrom = -1;
};

/** Decides the onset from the breath, the notes that sound and the keys held now
    (noteOnQueued: a note-on waits for its tick). Nothing changes. */
Onset onsetFor (const BreathState& breath, const Settings& settings, const SoundingNotes& sounding,
                bool noteOnQueued, const KeySet& heldKeys);

} // namespace quill::breath
