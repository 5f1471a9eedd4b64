#pragma once

#include "core/midi/Holds.h"
#include "core/midi/MidiDevices.h"
#include "core/midi/StrikeLedger.h"
#include "core/platform/LogSink.h"
#include "core/platform/MidiMessage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill
{

/** Why everything that sounds is silenced at once. One operation silences for every reason;
    the reason chooses what is ended, with which release velocity and line, which reset follows
    and what the instrument forgets. */
enum class SilenceReason
{
    cleanup,         ///< a transposition switch or shut-down: every known note, each with its line
    quietCleanup,    ///< the same, without lines
    focusLost,       ///< every channel of the receiver reset; what sounded is forgotten
    outputGone,      ///< the output went or came back: everything forgotten, the Q hold too
    midiSwitchedOff, ///< MIDI off: every note gets its natural tail and nothing waits to be sent
    outputReplaced,  ///< another output was chosen: what sounds on the old one ends there, nothing is forgotten
    panic,           ///< a long silence: every tracked note ends but the held ones
};

/** What sounds the current note now, besides the holds: the keys held (without breath play),
    the breath (under breath play, while keys are held and the breath sounds), or nothing. */
enum class PlayedBy { nothing, keys, breath };

namespace test { struct TrackedNotesSetup; }

/** A ticket no strike can be newer than: a release carrying it never stands down for a re-strike. */
constexpr StrikeLedger::Serial noStrikeTicket = ~StrikeLedger::Serial {};

struct ScheduledNoteOff
{
    int note = -1;
    std::uint32_t dueTime = 0;
    bool quickTap = false;
    /** The ledger's ticket when the release was planned; a later strike of the note voids it. */
    StrikeLedger::Serial ticket = noStrikeTicket;
};

/** The one release the pending slot holds: its note (-1: none), when it is due, and the ledger's
    ticket when it was planned. */
struct PendingRelease
{
    int note = -1;
    std::uint32_t dueTime = 0;
    StrikeLedger::Serial ticket = noStrikeTicket;
};

/** Everything that decides which notes sound and who ends them: the current note, the notes the
    output has struck, the duplicate guard, the pending release slot, the planned releases, and
    both holds. It is the only place that builds a note-on or a note-off, and the one way out to
    the open output: every other part asks it to strike or to end a note, or gives it a
    controller message to send. */
class SoundingNotes
{
public:
    /** Messages go to the output open in devices at the time of sending (none: nowhere). */
    SoundingNotes (LogSink& log, const MidiDevices& devices);

    SoundingNotes (const SoundingNotes&) = delete;
    SoundingNotes& operator= (const SoundingNotes&) = delete;

    //==============================================================================
    // The current note: the one the resolver last decided on (-1: none), and whether its
    // strike has gone out

    int currentNote() const { return current; }
    const std::string& currentNoteName() const { return currentName; }
    bool noteSounding() const { return sounding; }
    std::uint32_t lastNoteOnTime() const { return lastNoteOn; }

    void makeCurrent (int note, const std::string& name)
    {
        current = note;
        currentName = name;
    }
    /** No current note, and no name left over. */
    void clearCurrentNote()
    {
        current = -1;
        currentName.clear();
    }
    /** The current note's release went out: no current note, nothing sounding. The name stays
        until the next note replaces it. */
    void currentNoteReleased()
    {
        sounding = false;
        current = -1;
    }
    /** The current note's strike went out (or was refused as a duplicate of one that did). */
    void noteStruck (std::uint32_t time)
    {
        sounding = true;
        lastNoteOn = time;
    }
    void setNoteSounding (bool isSounding) { sounding = isSounding; }

    //==============================================================================
    // The notes struck and not yet released, each at most once, in order of first note-on

    const std::vector<int>& trackedNotes() const { return tracked; }
    bool isTracked (int note) const;

    //==============================================================================
    // Striking and ending notes

    /** The guarded note-on: a strike of the same note within minimumGap of the last one, while
        that one still sounds, is refused (and logged). Otherwise a different current note is
        ended and untracked, the note is released and struck again, and tracked. A refused strike
        leaves its note tracked: the earlier strike of it still sounds.
        The gap is measured up to dueAt, when the strike was meant to go out: a strike the
        machine delivered late is still the one that was planned. */
    bool strike (int note, int velocity, std::uint32_t now, std::uint32_t minimumGap, std::uint32_t dueAt);
    bool strike (int note, int velocity, std::uint32_t now, std::uint32_t minimumGap)
    {
        return strike (note, velocity, now, minimumGap, now);
    }
    /** A note-off (release velocity 64 unless told) that also takes the note from the tracked list. */
    void release (int note, int releaseVelocity = 64);
    /** A note-off at once, with this release velocity; the tracked list is left as it is.
        Like every operation here, it sends nothing for "no note" (-1) or a number outside 0..127. */
    void endNote (int note, int releaseVelocity);
    /** A legato strike that overlaps: the new note starts while the old one still sounds (the
        caller ends that one after), with no note-off ahead of it unless it already sounds itself.
        The guard remembers it like any strike. */
    void strikeOverlapping (int note, int velocity, std::uint32_t now);
    /** A legato swap outside the guard: the new note is struck before the old one ends, and the
        tracked list follows. */
    void swapNotes (int oldNote, int newNote, int velocity, int releaseVelocity);

    //==============================================================================
    // After a silence (see SilenceReason): what the instrument forgets once the notes are ended

    enum class Forget
    {
        endedNotes,    ///< the current note and the note hold's note when they were ended, the tracked notes
        soundingNotes, ///< the current note, the note hold's note and the tracked notes
        everything,    ///< all of those, the sounding flag and the Q hold
        notesLeft,     ///< the tracked notes and both holds' notes (the current note went first)
        allButHeld,    ///< everything but a hold's note, which alone stays tracked and sounds on as current
        nothing,
    };
    void forgetAfterSilence (Forget what, bool currentEnded, bool noteHoldEnded);

    //==============================================================================
    // The output guard

    /** Sends one message to the open output. The ledger follows it first, with or without an
        output open: it tracks what the instrument means to sound. A port that throws is logged
        and the message dropped; the next one is tried afresh. */
    void send (const MidiMessage& message);
    const StrikeLedger& strikes() const { return ledger; }
    /** When each note was last struck; empty for a note never struck (every counter reading,
        0 included, is a real time). */
    using TriggerTimes = std::array<std::optional<std::uint32_t>, 128>;
    const TriggerTimes& lastTriggerTimes() const { return triggerTimes; }
    void forgetTriggerTimes() { triggerTimes.fill (std::nullopt); }

    //==============================================================================
    // The pending slot: one release due at a time

    const PendingRelease& pending() const { return slot; }
    int pendingNoteOff() const { return slot.note; }
    std::uint32_t pendingNoteOffTime() const { return slot.dueTime; }
    StrikeLedger::Serial pendingNoteOffTicket() const { return slot.ticket; }

    /** The two ways the slot changes: a release for note, due at dueTime, with the ledger's
        ticket of now, takes its place; or it is emptied. Both return what the slot held before:
        the caller decides what becomes of a release it displaced. */
    PendingRelease replacePendingRelease (int note, std::uint32_t dueTime);
    PendingRelease emptyPendingSlot();

    //==============================================================================
    // Releases planned for later

    const std::vector<ScheduledNoteOff>& scheduledNoteOffs() const { return planned; }
    void planRelease (const ScheduledNoteOff& record) { planned.push_back (record); }
    /** Takes out the first planned release due at now, if any; the others keep their order. */
    std::optional<ScheduledNoteOff> takeDueRelease (std::uint32_t now);
    void dropPlannedReleases() { planned.clear(); }

    //==============================================================================
    // The holds

private:
    NoteReasonBook holdReasons; ///< built before the holds, which write their reasons into it

public:
    NoteHold noteHold { holdReasons };
    QHold qHold { holdReasons };

    /** The holds' reasons stored on note: each hold that is on and holds it. */
    NoteReasons heldReasons (int note) const { return holdReasons.of (note); }
    /** Why note sounds now: what plays it when it is the current note, and the holds' reasons. */
    NoteReasons reasonsFor (int note, PlayedBy playing) const
    {
        auto reasons = holdReasons.of (note);

        if (note == current && playing != PlayedBy::nothing)
            reasons.add (playing == PlayedBy::keys ? NoteReason::keys : NoteReason::breath);

        return reasons;
    }

    /** True when note is the note of a hold that is on. Every path that releases a note later
        than it was asked to asks this. */
    bool isHeld (int note) const { return holdReasons.of (note).held(); }
    bool anyHoldOn() const { return noteHold.isOn() || qHold.isOn(); }
    /** Some hold that is on actually keeps a note. */
    bool anyHoldHasNote() const { return noteHold.hasNote() || qHold.hasNote(); }

private:
    // Tests set up a tracked list the rig cannot play through this door.
    friend struct test::TrackedNotesSetup;

    void trackNote (int note);   ///< appends the note unless it is already tracked
    void untrackNote (int note); ///< removes its (only) entry, if any
    void forgetTrackedNotes();
    /** A hold's note survives a panic: only it stays tracked, it becomes the current note
        again (under its held name, when it was not current) and counts as sounding. */
    void keepOnlyHeldNote (int note, const std::string& name);

    void sendNoteOff (int note, int releaseVelocity);
    void sendNoteOn (int note, int velocity);

    LogSink& log;
    const MidiDevices& devices;

    int current = -1;
    std::string currentName;
    bool sounding = false;
    std::uint32_t lastNoteOn = 0;
    std::vector<int> tracked;

    TriggerTimes triggerTimes {};
    StrikeLedger ledger; ///< what sounds on the wire, strike by strike
    PendingRelease slot;
    std::vector<ScheduledNoteOff> planned;
};

} // namespace quill
