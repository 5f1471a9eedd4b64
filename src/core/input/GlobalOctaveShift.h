#pragma once

#include "core/fingering/KeyNames.h"
#include "core/input/HeldKeys.h"
#include "core/midi/SoundingNotes.h"
#include "core/platform/LogSink.h"

namespace quill::input
{

/** What is left for the instrument once the global octave has moved: nothing, a repaint, or
    the current note cleared (which repaints too). */
enum class OctaveShiftFollowUp { none, repaint, clearCurrentNote };

/** The global octave keys 1, 2 and 3 (down, middle, up; any other key changes nothing). A
    fingering held through the change keeps its note, which moves to the new octave as a legato
    swap; with no keys held the current note stops (its note-off goes out only while MIDI is on),
    and a Q hold keeps the note it holds. The lines go to log, unless it is quiet. */
OctaveShiftFollowUp applyGlobalOctaveShift (const KeyName& key, HeldKeys& keys, SoundingNotes& sounding,
                                            bool midiActive, LogSink& log);

} // namespace quill::input
