#include "core/ui/NoteDisplay.h"

namespace quill::ui
{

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

std::string outputLine (const std::optional<std::string>& outputName, std::optional<std::string_view> chosenMapName)
{
    std::string line = outputName ? *outputName : std::string (noOutputText);

    // A map the player chose is named after the output; the default map leaves the line alone.
    if (chosenMapName)
        line.append (" \u00b7 ").append (*chosenMapName);

    return line;
}

} // namespace quill::ui
