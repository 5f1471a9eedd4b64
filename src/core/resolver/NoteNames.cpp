#include "core/Instrument.h"
#include "core/fingering/ChordNote.h"

namespace quill
{

std::string Instrument::noteNameFor (int note)
{
    return fingering::noteName (note);
}

} // namespace quill
