#include "../Instrument.h"

namespace quill
{

bool Instrument::keyStateChanged (const KeyPoll&) { return false; }

} // namespace quill
