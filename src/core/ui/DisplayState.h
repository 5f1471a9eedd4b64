#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quill
{

/** What the note display last showed, and the one-shot repaints that time alone makes due: one
    when a shown name's afterglow runs out, one when the idle hint falls due after the last key
    press. */
class DisplayState
{
public:
    std::uint32_t lastDisplayChangeTime() const { return changeTime; }
    const std::string& displayedNoteText() const { return text; }
    bool afterglowEndDone() const { return afterglowEnd; }
    /** The last key activity time the idle hint was repainted for, if any. */
    std::optional<std::uint32_t> idleHintDoneForKeyTime() const { return idleHintFor; }

    /** A name shown from time on; the end of its afterglow is due again. */
    void nameShown (const std::string& name, std::uint32_t time)
    {
        changeTime = time;
        text = name;
        afterglowEnd = false;
    }
    void afterglowEndRepainted() { afterglowEnd = true; }
    void idleHintRepainted (std::uint32_t keyActivityTime) { idleHintFor = keyActivityTime; }

    /** The output line last drawn. */
    const std::string& outputLineText() const { return outputLine; }
    void outputLineShown (const std::string& line) { outputLine = line; }

private:
    std::uint32_t changeTime = 0;
    std::string text;
    bool afterglowEnd = false;
    std::optional<std::uint32_t> idleHintFor;
    std::string outputLine;
};

} // namespace quill
