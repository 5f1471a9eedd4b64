#pragma once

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

    // Note hold
    bool noteHoldMode = false;
    int heldNote = -1;
    std::string heldNoteName;
    std::uint32_t heldNoteTime = 0;
    bool holdTransitionActive = false;
    std::uint32_t holdTransitionTime = 0;

    // Q-key hold
    bool qHoldActive = false;
    int qHoldNote = -1;
    std::string qHoldNoteName;
    std::uint32_t lastQPressTime = 0;
};

} // namespace quill
