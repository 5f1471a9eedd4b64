#include "../Instrument.h"

namespace quill
{

void Instrument::applyGlobalOctaveShift (const KeyName&) {}

} // namespace quill
