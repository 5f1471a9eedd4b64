// The instrument's entry points for its controls (the expression pedal, the global octave keys),
// composing the areas each control reaches.

#include "core/InstrumentParts.h"
#include "core/input/GlobalOctaveShift.h"

namespace quill
{

void Instrument::onExpressionPedalValue (int value)
{
    const HostEntry entry (*this);
    panel.setExpressionSliderValueNotifying (value);
    log ("Expression pedal value: ", value);
}

void Instrument::applyGlobalOctaveShift (const KeyName& key)
{
    switch (input::applyGlobalOctaveShift (key, heldKeysState, soundingState, settings.midiActive, logSink))
    {
        case input::OctaveShiftFollowUp::none:             break;
        case input::OctaveShiftFollowUp::repaint:          panel.repaint(); break;
        case input::OctaveShiftFollowUp::clearCurrentNote: clearSoundingNote(); break;
    }
}

} // namespace quill
