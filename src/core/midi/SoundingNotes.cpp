#include "core/midi/SoundingNotes.h"

#include <algorithm>
#include <exception>
#include <string>

namespace quill
{

namespace
{
    /** True when due lies after now (the counter may have wrapped in between). */
    bool isLaterThan (std::uint32_t due, std::uint32_t now)
    {
        return static_cast<std::int32_t> (due - now) > 0;
    }

    bool isValidNote (int note) { return note >= 0 && note <= 127; }
}

SoundingNotes::SoundingNotes (LogSink& l, const MidiDevices& d) : log (l), devices (d) {}

void SoundingNotes::send (const MidiMessage& message)
{
    ledger.follow (message);

    if (devices.output() == nullptr)
        return;

    // A failing device must not take the instrument down.
    try
    {
        devices.output()->sendMessageNow (message);
    }
    catch (const std::exception& e)
    {
        log.writeLine (line ("ERROR sending MIDI message: ", e.what()));
    }
}

bool SoundingNotes::isTracked (int note) const
{
    return std::find (tracked.begin(), tracked.end(), note) != tracked.end();
}

void SoundingNotes::trackNote (int note)
{
    if (! isTracked (note))
        tracked.push_back (note);
}

void SoundingNotes::untrackNote (int note)
{
    auto it = std::find (tracked.begin(), tracked.end(), note);

    if (it != tracked.end())
        tracked.erase (it);
}

void SoundingNotes::forgetTrackedNotes()
{
    tracked.clear();
    tracked.shrink_to_fit();
}

void SoundingNotes::keepOnlyHeldNote (int note, const std::string& name)
{
    tracked.erase (std::remove_if (tracked.begin(), tracked.end(), [note] (int n) { return n != note; }), tracked.end());

    if (current != note)
        makeCurrent (note, name);

    sounding = true;
}

//==============================================================================
bool SoundingNotes::strike (int note, int velocity, std::uint32_t now, std::uint32_t minimumGap, std::uint32_t dueAt)
{
    if (! isValidNote (note))
        return false;

    const auto& last = triggerTimes[static_cast<std::size_t> (note)];

    // The same note struck twice within the gap is one note the player meant once, as long as
    // the first strike still sounds. Once it has been ended, a new strike is a new note: refusing
    // it would leave the player's note silent.
    if (last && ledger.isSounding (note))
    {
        const auto elapsed = static_cast<std::uint32_t> (std::max<std::int32_t> (static_cast<std::int32_t> (dueAt - *last), 0));

        if (elapsed < minimumGap)
        {
            if (! log.quiet())
                log.writeLine (line ("UNIVERSAL PROTECTION: Blocked duplicate note ", note, " (only ", elapsed,
                                     "ms since last trigger, need ", minimumGap, "ms)"));

            // The note sounds on from its earlier strike, so it stays among the notes to end.
            trackNote (note);
            return false;
        }
    }

    if (current != -1 && current != note)
    {
        sendNoteOff (current, 0);
        untrackNote (current);
    }

    // A note is always released before it is struck again.
    sendNoteOff (note, 0);
    sendNoteOn (note, velocity);

    triggerTimes[static_cast<std::size_t> (note)] = now;

    trackNote (note);

    return true;
}

void SoundingNotes::strikeOverlapping (int note, int velocity, std::uint32_t now)
{
    if (! isValidNote (note))
        return;

    if (ledger.isSounding (note))
        sendNoteOff (note, 0);

    sendNoteOn (note, velocity);
    triggerTimes[static_cast<std::size_t> (note)] = now;
    trackNote (note);
}

void SoundingNotes::release (int note, int releaseVelocity)
{
    sendNoteOff (note, releaseVelocity);
    untrackNote (note);
}

void SoundingNotes::endNote (int note, int releaseVelocity)
{
    sendNoteOff (note, releaseVelocity);
}

void SoundingNotes::swapNotes (int oldNote, int newNote, int velocity, int releaseVelocity)
{
    // With no old note this is a plain strike of the new one; sendNoteOff drops the -1.
    sendNoteOn (newNote, velocity);
    sendNoteOff (oldNote, releaseVelocity);
    trackNote (newNote);
    untrackNote (oldNote);
}

// The two builders of note messages: "no note" (-1) and numbers outside 0..127 never reach the
// wire (taking the low seven bits would turn -1 into a note-off for 127).
void SoundingNotes::sendNoteOff (int note, int releaseVelocity)
{
    if (! isValidNote (note))
        return;

    send (MidiMessage::noteOff (1, note, releaseVelocity));
}

void SoundingNotes::sendNoteOn (int note, int velocity)
{
    if (! isValidNote (note))
        return;

    send (MidiMessage::noteOn (1, note, velocity));
}

//==============================================================================
void SoundingNotes::forgetAfterSilence (Forget what, bool currentEnded, bool noteHoldEnded)
{
    switch (what)
    {
        case Forget::endedNotes:
            if (currentEnded)
                clearCurrentNote();

            if (noteHoldEnded)
                noteHold.forgetNote();

            forgetTrackedNotes();
            break;

        case Forget::soundingNotes:
            clearCurrentNote();
            noteHold.forgetNote();
            forgetTrackedNotes();
            break;

        case Forget::everything:
            clearCurrentNote();
            sounding = false;
            noteHold.forgetNote();
            qHold.stop();
            qHold.forgetNote();
            forgetTrackedNotes();
            break;

        case Forget::notesLeft:
            forgetTrackedNotes();
            noteHold.forgetNote();
            qHold.forgetNote();
            break;

        case Forget::allButHeld:
            // A hold keeps its note through the silence.
            if (noteHold.hasNote())
            {
                keepOnlyHeldNote (noteHold.note(), noteHold.noteName());
            }
            else if (qHold.hasNote())
            {
                keepOnlyHeldNote (qHold.note(), qHold.noteName());
            }
            else
            {
                sounding = false;
                clearCurrentNote();
                forgetTrackedNotes();
            }
            break;

        case Forget::nothing:
            break;
    }
}

//==============================================================================
PendingRelease SoundingNotes::replacePendingRelease (int note, std::uint32_t dueTime)
{
    const auto displaced = slot;
    slot = { note, dueTime, ledger.ticket() };
    return displaced;
}

PendingRelease SoundingNotes::emptyPendingSlot()
{
    const auto displaced = slot;
    slot.note = -1;
    return displaced;
}

std::optional<ScheduledNoteOff> SoundingNotes::takeDueRelease (std::uint32_t now)
{
    const auto due = std::find_if (planned.begin(), planned.end(),
                                   [now] (const ScheduledNoteOff& record) { return ! isLaterThan (record.dueTime, now); });

    if (due == planned.end())
        return std::nullopt;

    const auto record = *due;
    planned.erase (due);
    return record;
}

} // namespace quill
