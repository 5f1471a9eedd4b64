#pragma once

#include "core/midi/MidiDevices.h"
#include "core/platform/DeviceCatalogue.h"
#include "core/platform/LogSink.h"

#include <string>
#include <vector>

/** Which MIDI devices the instrument opens: at start-up, the output (an IAC bus first, then the
    first device that makes sound of its own) and the expression pedal's input; later, whether
    the open device has gone from the lists and whether a lost one is listed again. Every choice
    and every device passed over is logged. */
namespace quill::deviceChoice
{

void openOutputAtStartup (MidiDevices& open, DeviceCatalogue& catalogue, LogSink& log);
void openInputAtStartup (MidiDevices& open, DeviceCatalogue& catalogue, LogSink& log);

/** Opens the device through the second output slot and, when it opened, makes it the output. */
bool connectIac (MidiDevices& open, DeviceCatalogue& catalogue, const std::string& identifier);

/** The open output's (input's) device says it has gone, or is no longer listed. */
bool outputGone (const MidiDevices& open, const std::vector<MidiDeviceInfo>& listed);
bool inputGone (const MidiDevices& open, const std::vector<MidiDeviceInfo>& listed);

/** The lost output (input) when it is listed again under its name; nullptr otherwise. Only the
    device opened last on each side is ever looked for. */
const MidiDeviceInfo* lostOutputListedAgain (const MidiDevices& open, const std::vector<MidiDeviceInfo>& listed);
const MidiDeviceInfo* lostInputListedAgain (const MidiDevices& open, const std::vector<MidiDeviceInfo>& listed);

} // namespace quill::deviceChoice
