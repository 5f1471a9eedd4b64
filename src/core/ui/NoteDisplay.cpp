#include "core/InstrumentParts.h"

namespace quill
{

namespace
{
    constexpr std::uint32_t afterglowMs = 500;
    constexpr std::uint32_t idleHintDelayMs = 5001;

    /** Shows name as the note display's text, recording and logging it when it differs from
        what the display showed last. */
    NoteDisplay showNoteName (Instrument& instrument, const std::string& name, std::uint32_t now, const char* logPrefix)
    {
        if (instrument.display.displayedNoteText() != name)
        {
            own::display (instrument).nameShown (name, now);
            instrument.log (logPrefix, name);

            // The afterglow of the new name ends on a tick.
            instrument.wakeScheduler();
        }

        return { NoteDisplay::Kind::note, name };
    }
}

NoteDisplay Instrument::updateNoteDisplay()
{
    const auto now = this->now();
    const bool afterglow = ! display.displayedNoteText().empty() && now - display.lastDisplayChangeTime() < afterglowMs;

    // Without an output nothing is heard, whatever the keys would play: the display says so.
    if (! hasOpenOutput() && (sounding.currentNote() != -1 || sounding.noteHold.hasNote()))
        return { NoteDisplay::Kind::hint, showNoteName (*this, noOutputText, now, "Updated note display to: ").text };

    if (sounding.currentNote() != -1)
        return showNoteName (*this, sounding.currentNoteName(), now, "Updated note display to: ");

    if (sounding.noteHold.hasNote())
        return showNoteName (*this, sounding.noteHold.noteName(), now, "Updated note display to held note: ");

    // A name that just stopped sounding lingers briefly rather than blinking out.
    if (afterglow)
        return { display.displayedNoteText() == noOutputText ? NoteDisplay::Kind::hint : NoteDisplay::Kind::note,
                 display.displayedNoteText() };

    // Idle: the hint appears only after a while without key presses. The counter is read
    // afresh, as painting may have taken a moment.
    if (this->now() - heldKeys.lastKeyActivityTime() < idleHintDelayMs)
        return {};

    return { NoteDisplay::Kind::hint, "press keys to play" };
}

std::string Instrument::updateOutputLine()
{
    std::string line = hasOpenOutput() ? devices.output()->getName() : std::string (noOutputText);

    // A map the player chose is named after the output; the default map leaves the line alone.
    if (mapState != fingering::defaultMap())
        line += " \u00b7 " + mapState->name;

    if (line != display.outputLineText())
    {
        displayState.outputLineShown (line);
        notice ("Output line: " + line);
    }

    return line;
}

std::optional<std::uint32_t> Instrument::nextNoteDisplayChange() const
{
    std::optional<std::uint32_t> next;

    if (! display.displayedNoteText().empty() && ! display.afterglowEndDone())
        next = display.lastDisplayChangeTime() + afterglowMs + 1;

    const bool nothingShown = sounding.currentNote() == -1 && ! sounding.noteHold.hasNote();

    if (nothingShown && display.idleHintDoneForKeyTime() != heldKeys.lastKeyActivityTime())
    {
        const auto hint = heldKeys.lastKeyActivityTime() + idleHintDelayMs;

        if (! next || static_cast<std::int32_t> (hint - *next) < 0)
            next = hint;
    }

    return next;
}

void Instrument::refreshNoteDisplay()
{
    const auto t = now();

    // Once per shown name: repainting on every tick would redraw the window for as long as the
    // program runs.
    if (! display.displayedNoteText().empty() && ! display.afterglowEndDone() && t - display.lastDisplayChangeTime() > afterglowMs)
    {
        displayState.afterglowEndRepainted();
        panel.repaint();
    }

    // Once per silence: the hint replaces an empty display when it falls due.
    const bool nothingShown = sounding.currentNote() == -1 && ! sounding.noteHold.hasNote();

    if (nothingShown && t - heldKeys.lastKeyActivityTime() >= idleHintDelayMs && display.idleHintDoneForKeyTime() != heldKeys.lastKeyActivityTime())
    {
        displayState.idleHintRepainted (heldKeys.lastKeyActivityTime());
        panel.repaint();
    }
}

} // namespace quill
