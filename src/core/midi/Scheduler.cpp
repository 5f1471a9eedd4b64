#include "../Instrument.h"

namespace quill
{

void Instrument::timerCallback() {}
void Instrument::queueNoteOn (int, int) {}
void Instrument::cancelQueuedNoteOn() {}
void Instrument::schedulePendingNoteOff (int, std::uint32_t) {}
void Instrument::cancelPendingNoteOff() {}
void Instrument::restartScheduler (int) {}
int Instrument::checkIntervalFor (int) { return 2; }
int Instrument::offDelayFor (int) { return 90; }

} // namespace quill
