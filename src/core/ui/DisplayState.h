#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quill
{

/** What the note display last showed, and the one-shot repaints that time alone makes due. */
struct DisplayState
{
    std::uint32_t lastDisplayChangeTime = 0;
    std::string displayedNoteText;

    /** The one-shot repaints of the note display: one when a shown name's afterglow runs out, one
        when the idle hint falls due after the last key press. */
    struct DisplayRepaints
    {
        bool afterglowEndDone = false;
        std::optional<std::uint32_t> idleHintDoneForKeyTime; ///< lastKeyActivityTime it was done for
    };
    DisplayRepaints displayRepaints;
};

} // namespace quill
