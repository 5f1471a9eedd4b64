#include "../Instrument.h"

namespace quill
{

void Instrument::selectOutputAtStartup (DeviceCatalogue&) {}
void Instrument::selectInputAtStartup (DeviceCatalogue&) {}
void Instrument::replaceOutput (DeviceCatalogue&, const std::string&) {}
void Instrument::replaceInput (DeviceCatalogue&, const std::string&) {}
bool Instrument::connectIacOutput (DeviceCatalogue&, const std::string&) { return false; }
std::string Instrument::openOutputIdentifier() const { return {}; }
std::string Instrument::openInputIdentifier() const { return {}; }

} // namespace quill
