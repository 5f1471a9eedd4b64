#include "core/breath/BreathOnset.h"

namespace quill::breath
{

Onset onsetFor (const BreathState& breath, const Settings& settings, const SoundingNotes& sounding,
                bool noteOnQueued, const KeySet& heldKeys)
{
    const int note = breath.fingeredNote();
    const int current = sounding.currentNote();
    const bool replacesHeldNote = current != -1 && current != note && sounding.isHeld (current);

    if (note == -1 || (current != -1 && ! replacesHeldNote) || ! settings.midiActive)
        return {};

    if (noteOnQueued || heldKeys != breath.fingeredKeys())
        return { Onset::Action::settling };

    return { Onset::Action::strike, note, breath.onsetVelocity(), replacesHeldNote ? current : -1 };
}

} // namespace quill::breath
