// A note ends when its last reason goes: every way a reason can go (keys let go, the breath
// falling away, a hold going off) asks here whether anything else still keeps the note.

#include "core/midi/ReasonGone.h"

namespace quill::notes
{

namespace
{
    bool playingStopped (NoteReason gone)
    {
        return gone == NoteReason::keys || gone == NoteReason::breath;
    }

    /** The note hold that is on keeps the current note when the player stops sounding it, the
        note it holds or not. */
    bool noteHoldKeepsAsPlayingStops (const SoundingNotes& notes, int note, NoteReason gone)
    {
        return playingStopped (gone) && notes.noteHold.isOn() && note != -1 && note == notes.currentNote();
    }
}

NoteReasons reasonsLeft (const SoundingNotes& notes, const Playing& playing, int note, NoteReason gone)
{
    auto left = notes.reasonsFor (note, playing.by).remove (gone);

    if (noteHoldKeepsAsPlayingStops (notes, note, gone))
        left.add (NoteReason::noteHold);

    return left;
}

AfterReasonGone reasonGone (SoundingNotes& notes, const Playing& playing, int note, NoteReason gone, const NoteEnd& how)
{
    AfterReasonGone after { reasonsLeft (notes, playing, note, gone) };

    if (! after.ended())
    {
        // A note hold that is on but holds nothing yet takes the note it now keeps.
        if (noteHoldKeepsAsPlayingStops (notes, note, gone) && notes.noteHold.note() == -1)
        {
            notes.noteHold.hold (note, notes.currentNoteName());
            after.noteHoldTookIt = true;
        }

        return after;
    }

    if (! playing.midiActive)
        return after;

    if (how.off == NoteOff::keepTracked)
        notes.endNote (note, how.releaseVelocity);
    else if (how.off == NoteOff::untrack || notes.strikes().isSounding (note))
        notes.release (note, how.releaseVelocity);

    return after;
}

} // namespace quill::notes
