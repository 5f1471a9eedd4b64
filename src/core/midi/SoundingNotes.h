#pragma once

#include "midi/Holds.h"
#include "midi/StrikeLedger.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quill
{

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

/** Everything that decides which notes sound and who ends them: the current note, the notes the
    output has struck, the duplicate guard, the pending release slot, the planned releases, and
    both holds. */
struct SoundingNotes
{
    // The current note
    int currentNote = -1;
    std::string currentNoteName;
    bool noteSounding = false;
    std::uint32_t lastNoteOnTime = 0;

    // Output guard
    std::vector<int> trackedNotes;
    std::array<std::uint32_t, 128> lastTriggerTimes {};
    StrikeLedger strikes; ///< what sounds on the wire, strike by strike

    // Releases planned for later
    int pendingNoteOff = -1;
    std::uint32_t pendingNoteOffTime = 0;
    StrikeLedger::Serial pendingNoteOffTicket = noStrikeTicket;
    std::vector<ScheduledNoteOff> scheduledNoteOffs;

    // The holds
    NoteHold noteHold;
    QHold qHold;

    /** True when note is the note of a hold that is on. Every path that releases a note later
        than it was asked to asks this. */
    bool isHeld (int note) const { return noteHold.keeps (note) || qHold.keeps (note); }
    bool anyHoldOn() const { return noteHold.isOn() || qHold.isOn(); }
    /** Some hold that is on actually keeps a note. */
    bool anyHoldHasNote() const { return noteHold.hasNote() || qHold.hasNote(); }
};

} // namespace quill
