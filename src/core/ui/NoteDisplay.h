#pragma once

// The note display's rules: what it shows, when time alone changes that, and which repaints
// fall due. They read the owners of what sounds, what was shown and the keys' activity; the
// instrument records, logs and repaints what they say.

#include "core/input/HeldKeys.h"
#include "core/midi/SoundingNotes.h"
#include "core/ui/DisplayState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill
{

/** What the note display shows at one repaint. */
struct NoteDisplay
{
    enum class Kind { nothing, note, hint };
    Kind kind = Kind::nothing;
    std::string text;
};

namespace ui
{
    inline constexpr const char* noOutputText = "No MIDI output: choose one with I/O";
    /** A name lingers this long after it stopped sounding; the hint waits this long after the
        last key activity. */
    inline constexpr std::uint32_t afterglowMs = 500;
    inline constexpr std::uint32_t idleHintDelayMs = 5001;

    /** What the display shows now, and whether that is a name it has not shown yet. */
    struct NoteDisplayNow
    {
        NoteDisplay shown;
        /** Set when the text is a new name: the display records it from now, logs it after this
            prefix, and the end of its afterglow falls due. */
        const char* newNameLogPrefix = nullptr;
    };

    /** The repaints that time alone has made due, each once. */
    struct RepaintsDue
    {
        bool afterglowEnd = false; ///< the shown name's afterglow has run out
        bool idleHint = false;     ///< the idle hint falls due for the last key activity
    };

    /** The note display's rules over what they read: what was shown, what sounds, the keys'
        last activity, and whether an output is open. */
    class NoteDisplayRules final
    {
    public:
        NoteDisplayRules (const DisplayState& shown, const SoundingNotes& sounding, const HeldKeys& keys, bool outputOpen)
            : shownState (shown), soundingNotes (sounding), heldKeys (keys), hasOutput (outputOpen) {}

        NoteDisplayNow at (std::uint32_t now) const;
        /** When time alone next changes what the display shows, if it will. */
        std::optional<std::uint32_t> nextChange() const;
        RepaintsDue repaintsDue (std::uint32_t now) const;

    private:
        bool nothingSounds() const;

        const DisplayState& shownState;
        const SoundingNotes& soundingNotes;
        const HeldKeys& heldKeys;
        bool hasOutput;
    };

    /** The small line that says where the sound goes: the open output's name (none: the way to
        choose one), then the name of a map the player chose (none for the default map). */
    std::string outputLine (const std::optional<std::string>& outputName, std::optional<std::string_view> chosenMapName);

    // Asked on every tick the scheduler plans: defined here, so that they inline.
    inline bool NoteDisplayRules::nothingSounds() const
    {
        return soundingNotes.currentNote() == -1 && ! soundingNotes.noteHold.hasNote();
    }

    inline std::optional<std::uint32_t> NoteDisplayRules::nextChange() const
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

    inline RepaintsDue NoteDisplayRules::repaintsDue (std::uint32_t now) const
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
}

} // namespace quill
