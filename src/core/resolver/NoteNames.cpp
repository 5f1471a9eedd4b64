#include "../Instrument.h"

namespace quill
{

std::string Instrument::noteNameFor (int) { return {}; }

} // namespace quill
