#include "../Instrument.h"

namespace quill
{

int FingeringCandidate::priority() const { return 0; }
void Instrument::processCurrentKeys() {}
bool Instrument::hasLeftHandKey (const KeySet&) { return false; }

} // namespace quill
