/*
 * Builds one set of display rules afresh from the instrument's state for each question: what the
 * note line shows now, when it next changes, and which repaints are due. What was shown or
 * repainted is then recorded in displayState.
 */
#include "core/InstrumentParts.h"
#include "core/ui/NoteDisplay.h"

namespace quill
{

namespace
{
    ui::NoteDisplayRules displayRules (const Instrument& in)
    {
        return { in.display, in.sounding, in.heldKeys, in.hasOpenOutput() };
    }
}

NoteDisplay Instrument::updateNoteDisplay()
{
    const auto t = now();
    auto shown = displayRules (*this).at (t);

    // A null prefix means there is no new name to record or log, so the scheduler is not woken
    // either.
    if (shown.newNameLogPrefix != nullptr)
    {
        displayState.nameShown (shown.shown.text, t);
        log (shown.newNameLogPrefix, shown.shown.text);

        // The afterglow of the new name ends on a tick.
        wakeScheduler();
    }

    // The move comes last because the text is still read above.
    return std::move (shown.shown);
}

std::string Instrument::updateOutputLine()
{
    const auto outputName = hasOpenOutput() ? std::optional<std::string> (devices.output()->getName()) : std::nullopt;
    // The view points into mapState's name, so the map must stay in place until the line is built.
    const auto mapName = mapState != fingering::defaultMap() ? std::optional<std::string_view> (mapState->name) : std::nullopt;
    auto line = ui::outputLine (outputName, mapName);

    // An unchanged line is returned without a second notice.
    if (line != display.outputLineText())
    {
        displayState.outputLineShown (line);
        notice ("Output line: " + line);
    }

    return line;
}

std::optional<std::uint32_t> Instrument::nextNoteDisplayChange() const
{
    return displayRules (*this).nextChange();
}

void Instrument::refreshNoteDisplay()
{
    const auto due = displayRules (*this).repaintsDue (now());

    if (due.afterglowEnd)
    {
        displayState.afterglowEndRepainted();
        panel.repaint();
    }

    if (due.idleHint)
    {
        // Recorded against the last key activity, not the time of this repaint.
        displayState.idleHintRepainted (heldKeys.lastKeyActivityTime());
        panel.repaint();
    }
}

} // namespace quill
