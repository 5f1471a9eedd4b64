#include "../Instrument.h"

namespace quill
{

void Instrument::onMidiToggleClicked (bool) {}
void Instrument::onHoldToggleClicked (bool) {}
void Instrument::onVelocityChanged (double) {}
void Instrument::onExpressionChanged (double) {}
void Instrument::onLatencyChanged (int) {}
void Instrument::onAltoToggleClicked (bool) {}
void Instrument::onTenorToggleClicked (bool) {}
void Instrument::onBassToggleClicked (bool) {}
void Instrument::onKeyComboChanged (int, const std::string&) {}

} // namespace quill
