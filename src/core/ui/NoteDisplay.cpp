#include "core/ui/NoteDisplay.h"

namespace quill::ui
{

namespace
{
    constexpr std::uint32_t afterglowMs = 500;
    constexpr std::uint32_t idleHintDelayMs = 5001;
}

bool NoteDisplayRules::nothingSounds() const
{
    return soundingNotes.currentNote() == -1 && ! soundingNotes.noteHold.hasNote();
}

NoteDisplayNow NoteDisplayRules::at (std::uint32_t now) const
{
    // Shows name, as a new name when it differs from what the display showed last.
    const auto showName = [this] (NoteDisplay::Kind kind, const std::string& name, const char* logPrefix)
    {
        return NoteDisplayNow { { kind, name }, shownState.displayedNoteText() != name ? logPrefix : nullptr };
    };

    // Without an output nothing is heard, whatever the keys would play: the display says so.
    if (! hasOutput && ! nothingSounds())
        return showName (NoteDisplay::Kind::hint, noOutputText, "Updated note display to: ");

    if (soundingNotes.currentNote() != -1)
        return showName (NoteDisplay::Kind::note, soundingNotes.currentNoteName(), "Updated note display to: ");

    if (soundingNotes.noteHold.hasNote())
        return showName (NoteDisplay::Kind::note, soundingNotes.noteHold.noteName(), "Updated note display to held note: ");

    // A name that just stopped sounding lingers briefly rather than blinking out.
    const auto& lingering = shownState.displayedNoteText();

    if (! lingering.empty() && now - shownState.lastDisplayChangeTime() < afterglowMs)
        return { { lingering == noOutputText ? NoteDisplay::Kind::hint : NoteDisplay::Kind::note, lingering } };

    // Idle: the hint appears only after a while without key presses.
    if (now - heldKeys.lastKeyActivityTime() < idleHintDelayMs)
        return {};

    return { { NoteDisplay::Kind::hint, "press keys to play" } };
}

std::optional<std::uint32_t> NoteDisplayRules::nextChange() const
{
    std::optional<std::uint32_t> next;

    if (! shownState.displayedNoteText().empty() && ! shownState.afterglowEndDone())
        next = shownState.lastDisplayChangeTime() + afterglowMs + 1;

    if (nothingSounds() && shownState.idleHintDoneForKeyTime() != heldKeys.lastKeyActivityTime())
    {
        const auto hint = heldKeys.lastKeyActivityTime() + idleHintDelayMs;

        if (! next || static_cast<std::int32_t> (hint - *next) < 0)
            next = hint;
    }

    return next;
}

RepaintsDue NoteDisplayRules::repaintsDue (std::uint32_t now) const
{
    RepaintsDue due;

    // Once per shown name: repainting on every tick would redraw the window for as long as the
    // program runs.
    due.afterglowEnd = ! shownState.displayedNoteText().empty() && ! shownState.afterglowEndDone()
                    && now - shownState.lastDisplayChangeTime() > afterglowMs;

    // Once per silence: the hint replaces an empty display when it falls due.
    due.idleHint = nothingSounds() && now - heldKeys.lastKeyActivityTime() >= idleHintDelayMs
                && shownState.idleHintDoneForKeyTime() != heldKeys.lastKeyActivityTime();

    return due;
}

std::string outputLine (const std::optional<std::string>& outputName, std::optional<std::string_view> chosenMapName)
{
    std::string line = outputName ? *outputName : std::string (noOutputText);

    // A map the player chose is named after the output; the default map leaves the line alone.
    if (chosenMapName)
        line.append (" \u00b7 ").append (*chosenMapName);

    return line;
}

} // namespace quill::ui
