#pragma once

#include "core/midi/Holds.h"
#include "core/midi/SoundingNotes.h"

namespace quill
{

namespace notes
{
    /** What the end of a note reads of the instrument at the time: what plays the current note,
        and whether MIDI is on (with it off, nothing is sent). */
    struct Playing
    {
        PlayedBy by = PlayedBy::nothing;
        bool midiActive = true;
    };

    /** How a note's note-off goes out when its last reason has gone. */
    enum class NoteOff
    {
        keepTracked,       ///< the note-off alone: the tracked list keeps the note for a later pass
        untrack,           ///< the note-off, and the note leaves the tracked list
        untrackIfSounding, ///< the same, but only when the note sounds on the wire (a note-on still queued has nothing to end)
    };

    /** What the caller whose reason went wants of the note's end: its release velocity and the
        kind of note-off. Its line, its pending release and the current note stay the caller's. */
    struct NoteEnd
    {
        NoteOff off = NoteOff::keepTracked;
        int releaseVelocity = 64;
    };

    /** What became of the note: the reasons that still keep it (none: it ended), and whether the
        note hold took it as its note just now. */
    struct AfterReasonGone
    {
        NoteReasons keptBy;
        bool noteHoldTookIt = false;

        bool ended() const { return ! keptBy.any(); }
    };

    /** The reasons that still keep note once gone has gone: its reasons now without it, and,
        when the playing stops (the keys or the breath went), the note hold that is on, which
        keeps whatever sounds under it as the current note. Nothing changes. */
    NoteReasons reasonsLeft (const SoundingNotes& notes, const Playing& playing, int note, NoteReason gone);

    /** One of note's reasons has gone. When another still keeps it, the note sounds on (a note
        hold with no note yet takes it as its own); otherwise it ends here, the note-off going out
        as how says while MIDI is on. The one place, with reasonsFor, that decides whether a note
        still has a reason to sound. */
    AfterReasonGone reasonGone (SoundingNotes& notes, const Playing& playing, int note, NoteReason gone, const NoteEnd& how);
}

} // namespace quill
