#pragma once

#include "core/midi/SoundingNotes.h"

#include <vector>

/** What silencing everything does, reason by reason: what is dropped of what waits to be sent,
    which notes are ended with which release velocity and line, which reset follows, and what the
    instrument forgets. The instrument carries a rule out (silenceEverything). */
namespace quill::silence
{

/** What a silence drops of what still waits to be sent. */
enum class TimedEvents { all, queuedNoteOn, pendingRelease, none };

/** The notes besides the current one that a silence ends. */
enum class OtherNotes
{
    none,
    tracked,      ///< every tracked note, in order
    leftSounding, ///< the tracked notes and both holds' notes, once each, the current note apart
};

enum class Reset { none, channelOne, allNotesOffOnly };

using Forget = SoundingNotes::Forget;

/** One ending: the release velocity and the line written after each note-off (none: no line). */
struct Ending
{
    bool applies = false;
    int releaseVelocity = 64;
    const char* line = nullptr;
};

struct SilenceRule
{
    bool onlyWithOutput = false;          ///< nothing at all happens while no output is open
    TimedEvents timed = TimedEvents::all;
    bool endsOnlyWithMidiOn = true;       ///< with MIDI off the endings and the reset are skipped
    bool stopsWithMidiOff = false;        ///< with MIDI off nothing after the timed events happens
    const char* skippedLine = nullptr;    ///< written when MIDI off skips the endings
    bool resetEveryChannelFirst = false;
    Ending current;
    bool currentEndingRepaints = false;
    bool currentEndingResetsExpression = false; ///< controller 11 to 0 after the current note, with an output open
    Ending noteHold;                      ///< the note hold's note, while the hold keeps one
    OtherNotes others = OtherNotes::none;
    Ending other;
    const char* heldLine = nullptr;       ///< a held note among the others is kept, with this line
    Reset reset = Reset::channelOne;
    const char* completedLine = nullptr;
    bool repaints = true;
    /** After the reset: a breath controller that breath play left above 0 goes back to 0, so
        that no synth keeps a breath-shaped sound open (see breath::silenced). */
    bool zeroesBreathController = true;
    bool endsWhatTheWireStillSounds = false; ///< after the reset: any note the ledger still sees
    int wireReleaseVelocity = 0;
    Forget forget = Forget::endedNotes;
};

/** The rule for one reason. */
SilenceRule ruleFor (SilenceReason reason);

/** The tracked notes and the notes of both holds, once each, without the note already ended. */
std::vector<int> notesLeftSounding (const SoundingNotes& notes, int alreadyEnded);

} // namespace quill::silence
