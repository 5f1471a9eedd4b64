#pragma once

// The breath level on the wire: the breath controller (controller 2) on channel 1, and the
// expression (controller 11) beside it when the player asks for it. It goes out through the
// sounding notes, the one way to the output, so that what the output holds is known.

#include "core/Settings.h"
#include "core/breath/BreathState.h"
#include "core/midi/MidiDevices.h"
#include "core/midi/SoundingNotes.h"

namespace quill::breath
{

/** Sends the level with MIDI on, when it differs from the value sent last or the output may have
    lost that one (opened anew, its controllers reset since). */
void sendController (BreathState& breath, const Settings& settings, const MidiDevices& devices, SoundingNotes& out, int value);

/** A breath controller left above zero would keep a synth's sound open: it goes back to 0. */
void zeroController (BreathState& breath, const Settings& settings, const MidiDevices& devices, SoundingNotes& out);

/** A silence ended the notes for safety: a breath controller breath play left above 0 on the
    open output goes back to 0 (and the expression it also sends, unless expressionZeroed says the
    silence sent that already), so the output holds what the instrument knows it holds and the
    next note gets the breath's level again. Sent whether MIDI is on or off. */
void silenced (BreathState& breath, const Settings& settings, const MidiDevices& devices, SoundingNotes& out, bool expressionZeroed);

} // namespace quill::breath
