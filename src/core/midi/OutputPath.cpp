#include "../Instrument.h"

namespace quill
{

void Instrument::sendMidiMessage (const MidiMessage&) {}
bool Instrument::sendNoteOn (int, int) { return false; }
void Instrument::sendNoteOff (int) {}
void Instrument::performMidiCleanup (bool) {}
void Instrument::focusGained() {}
void Instrument::focusLost() {}

} // namespace quill
