// A note ends when its last reason goes: every way a reason can go (keys let go, the breath
// falling away, a hold going off) asks here whether anything else still keeps the note.

#include "core/midi/ReasonGone.h"
#include "core/InstrumentParts.h"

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
    bool noteHoldKeepsAsPlayingStops (const Instrument& in, int note, NoteReason gone)
    {
        return playingStopped (gone) && in.sounding.noteHold.isOn() && note != -1 && note == in.sounding.currentNote();
    }
}

NoteReasons reasonsLeft (const Instrument& in, int note, NoteReason gone)
{
    auto left = in.reasonsFor (note).remove (gone);

    if (noteHoldKeepsAsPlayingStops (in, note, gone))
        left.add (NoteReason::noteHold);

    return left;
}

AfterReasonGone reasonGone (Instrument& in, int note, NoteReason gone, const NoteEnd& how)
{
    AfterReasonGone after { reasonsLeft (in, note, gone) };

    if (! after.ended())
    {
        // A note hold that is on but holds nothing yet takes the note it now keeps.
        if (noteHoldKeepsAsPlayingStops (in, note, gone) && in.sounding.noteHold.note() == -1)
        {
            own::sounding (in).noteHold.hold (note, in.sounding.currentNoteName());
            after.noteHoldTookIt = true;
        }

        return after;
    }

    if (! in.settings.midiActive)
        return after;

    if (how.off == NoteOff::keepTracked)
        own::sounding (in).endNote (note, how.releaseVelocity);
    else if (how.off == NoteOff::untrack || in.sounding.strikes().isSounding (note))
        own::sounding (in).release (note, how.releaseVelocity);

    return after;
}

} // namespace quill::notes
