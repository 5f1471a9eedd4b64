#include "../Instrument.h"

namespace quill
{

FingeringTable makeFingeringTable (std::initializer_list<std::pair<const KeySet, int>> entries) { return FingeringTable (entries); }
FingeringTable buildFingeringTable() { return {}; }
void Instrument::buildFingeringTableAndCheck() {}

} // namespace quill
