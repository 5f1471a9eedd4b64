#include "../Instrument.h"

namespace quill
{
} // namespace quill
