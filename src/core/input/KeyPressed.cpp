#include "../Instrument.h"

namespace quill
{

bool Instrument::keyPressed (const KeyPress&) { return true; }

} // namespace quill
