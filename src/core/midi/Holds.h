#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quill
{

/** Why a note sounds. A note may sound for several reasons at once; it ends when the last one
    goes. */
enum class NoteReason : std::uint8_t
{
    keys = 1 << 0,     ///< it is the current note and keys are held (without breath play)
    breath = 1 << 3,   ///< under breath play, it is the current note, keys are held and the breath sounds it
    noteHold = 1 << 1, ///< the note hold is on and holds it
    qHold = 1 << 2,    ///< the Q hold is on and holds it
};

class NoteReasons
{
public:
    NoteReasons& add (NoteReason reason)
    {
        bits = static_cast<std::uint8_t> (bits | static_cast<std::uint8_t> (reason));
        return *this;
    }
    NoteReasons& remove (NoteReason reason)
    {
        bits = static_cast<std::uint8_t> (bits & ~static_cast<std::uint8_t> (reason));
        return *this;
    }
    bool has (NoteReason reason) const { return (bits & static_cast<std::uint8_t> (reason)) != 0; }
    bool any() const { return bits != 0; }
    /** Kept by either hold. */
    bool held() const { return has (NoteReason::noteHold) || has (NoteReason::qHold); }

private:
    std::uint8_t bits = 0;
};

/** The reasons each note number sounds for, as the holds set them: a hold that is on gives its
    reason to the note it holds, and takes it back when it goes off, lets go of the note or moves
    to another. */
class NoteReasonBook
{
public:
    NoteReasons of (int note) const { return isNote (note) ? bits[static_cast<std::size_t> (note)] : NoteReasons {}; }

    /** The reason is on note when given, and off it otherwise. */
    void set (int note, NoteReason reason, bool given)
    {
        if (! isNote (note))
            return;

        auto& reasons = bits[static_cast<std::size_t> (note)];

        if (given)
            reasons.add (reason);
        else
            reasons.remove (reason);
    }

private:
    static bool isNote (int note) { return note >= 0 && note <= 127; }

    std::array<NoteReasons, 128> bits {};
};

/** The controls that switch the note hold. */
enum class HoldControl
{
    arrowKeys,  ///< right arrow on, left arrow off
    holdSwitch, ///< the panel's hold switch
};

/** The note hold (the hold switch and the arrow keys): while it is on, the note it holds sounds
    on after its keys go up. A legato move under the hold opens a short protection window in
    which the scheduler must not strike the held or current note again. */
class NoteHold
{
public:
    /** The hold gives its reason to the note it holds in book. */
    explicit NoteHold (NoteReasonBook& book) : reasons (book) {}
    NoteHold (const NoteHold&) = delete;
    NoteHold& operator= (const NoteHold&) = delete;

    bool isOn() const { return on; }
    int note() const { return held; }
    const std::string& noteName() const { return name; }
    /** When the held note was taken during a legato change; empty when it never was. */
    std::optional<std::uint32_t> noteTime() const { return struckTime; }

    /** On, and holding this note. */
    bool keeps (int note) const { return on && note == held; }
    /** On, with a note to hold. */
    bool hasNote() const { return on && held != -1; }

    void switchTo (bool isOn)
    {
        on = isOn;
        reasons.set (held, NoteReason::noteHold, on);
    }
    void hold (int note, const std::string& noteName)
    {
        reasons.set (held, NoteReason::noteHold, false);
        held = note;
        name = noteName;
        reasons.set (held, NoteReason::noteHold, on);
    }
    void hold (int note, const std::string& noteName, std::uint32_t struckAt)
    {
        hold (note, noteName);
        struckTime = struckAt;
    }
    void forgetNote()
    {
        reasons.set (held, NoteReason::noteHold, false);
        held = -1;
        name.clear();
    }

    bool transitionActive() const { return transition; }
    std::uint32_t transitionTime() const { return transitionStart; }
    void startTransition (std::uint32_t time)
    {
        transition = true;
        transitionStart = time;
    }
    void endTransition() { transition = false; }

private:
    NoteReasonBook& reasons;
    bool on = false;
    int held = -1;
    std::string name;
    std::optional<std::uint32_t> struckTime;
    bool transition = false;
    std::uint32_t transitionStart = 0;
};

/** The Q-key hold: Q holds the current note until Q is pressed again or a new note is played. */
class QHold
{
public:
    /** The hold gives its reason to the note it holds in book. */
    explicit QHold (NoteReasonBook& book) : reasons (book) {}
    QHold (const QHold&) = delete;
    QHold& operator= (const QHold&) = delete;

    bool isOn() const { return on; }
    int note() const { return held; }
    const std::string& noteName() const { return name; }

    bool keeps (int note) const { return on && note == held; }
    bool hasNote() const { return on && held != -1; }

    void start (int note, const std::string& noteName)
    {
        reasons.set (held, NoteReason::qHold, false);
        on = true;
        held = note;
        name = noteName;
        reasons.set (held, NoteReason::qHold, true);
    }
    void stop()
    {
        on = false;
        reasons.set (held, NoteReason::qHold, false);
    }
    void forgetNote()
    {
        reasons.set (held, NoteReason::qHold, false);
        held = -1;
        name.clear();
    }

private:
    NoteReasonBook& reasons;
    bool on = false;
    int held = -1;
    std::string name;
};

} // namespace quill
