#include "../Instrument.h"

namespace quill
{

NoteDisplay Instrument::updateNoteDisplay() { return {}; }

} // namespace quill
