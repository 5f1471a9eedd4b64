#pragma once

#include "core/platform/MidiMessage.h"

#include <array>
#include <cstdint>

namespace quill
{

/** What the instrument has put on the wire for each note of channel 1: the serial of the note-on
    that sounds now, or nothing once a note-off or a reset has ended it.

    Every strike gets a new, larger serial. A release planned for later takes a ticket (the serial
    of the newest strike at that moment); when it falls due, a note that sounds from a strike newer
    than the ticket was struck again after the release was planned, and the release must leave it
    alone. The ledger follows the messages themselves, so every path that sends one keeps it right. */
class StrikeLedger final
{
public:
    using Serial = std::uint64_t;

    /** Follows one outgoing message: a note-on strikes its note, a note-off ends it, and a
        channel-1 all-notes-off or all-sound-off ends every note. */
    void follow (const MidiMessage& message) noexcept
    {
        if (message.size != 3 || message.channel() != 1)
            return;

        const auto note = static_cast<std::size_t> (message.data1());

        if (message.isNoteOn() && message.data2() > 0)
            sounding[note] = ++newest;
        else if (message.isNoteOff() || message.isNoteOn())
            sounding[note] = 0;
        else if (message.isController() && (message.data1() == 123 || message.data1() == 120))
            sounding.fill (0);
    }

    bool isSounding (int note) const noexcept
    {
        return isValid (note) && sounding[static_cast<std::size_t> (note)] != 0;
    }

    /** The ticket a release planned now carries. */
    Serial ticket() const noexcept { return newest; }

    /** True when the note sounds from a strike made after the ticket was taken. */
    bool struckSince (int note, Serial ticketTaken) const noexcept
    {
        return isValid (note) && sounding[static_cast<std::size_t> (note)] > ticketTaken;
    }

private:
    static bool isValid (int note) noexcept { return note >= 0 && note <= 127; }

    std::array<Serial, 128> sounding {};
    Serial newest = 0;
};

} // namespace quill
