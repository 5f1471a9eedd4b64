// The instrument's entry points for its controls: each brings the owed ticks in first (HostEntry),
// then composes the areas the control reaches.

#include "core/InstrumentParts.h"

namespace quill
{

void Instrument::onExpressionPedalValue (int value)
{
    const HostEntry entry (*this);
    panel.setExpressionSliderValueNotifying (value);
    log ("Expression pedal value: ", value);
}

} // namespace quill
