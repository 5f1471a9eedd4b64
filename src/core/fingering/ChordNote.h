#pragma once

// What a chord plays, as a function of the chord alone: the fingering table and the rules beside
// it (FingeringRules.h). No clock, log or instrument state: the resolver adds what depends on
// time and on what sounds (the fingering window, the hands' transitions, the right-to-left pivot,
// a partial lift of the sounding fingering) and writes its lines from what this returns.
//
// The note is the written one: transposition, bass row and octave keys are applied after it by
// the resolver's modifiers. None of the rules here reads a mode.

#include "core/fingering/FingeringRules.h"

#include <array>
#include <cstddef>
#include <string>

namespace quill::fingering
{

struct FingeringMap;

/** The rule that decided a chord's note. */
enum class Rule
{
    none,             ///< no rule gives a note
    specialFingering, ///< one of the special fingerings
    aSharp,           ///< one of the fixed A# fingerings
    zxcCombo,         ///< the left hand alone holds z x c
    rightHandPart,    ///< the table's entry for the chord's right-hand keys
    windowNote,       ///< the note the fingering window selected
    fullChord,        ///< the table's entry for the whole chord
    leftHandPart,     ///< the table's entry for the chord's left-hand keys
    finalCheck,       ///< a final-check chord, once the other rules found nothing
};

/** One thing the rules found on their way, in order: each is one line of the resolver's. */
struct Finding
{
    enum class Kind
    {
        rightHandPart,        ///< "RIGHT HAND PRIORITY: Found note <note> ..."
        rightHandPartMissing, ///< "No mapping found for right hand keys"
        fullChord,            ///< "Found full chord mapping: <note>"
        fullChordMissing,     ///< "No mapping found for current chord keys"
        leftHandPart,         ///< "Found LEFT HAND note mapping: <note> ..."
        ruleLine,             ///< the fixed line of a special fingering, combo or final check
    };

    Kind kind = Kind::ruleLine;
    int note = -1;              ///< the entry found (a table may store -1)
    const char* line = nullptr; ///< for ruleLine
};

/** A chord's note and why. */
struct ChordNote
{
    int note = -1;    ///< the written note, -1 for none
    std::string name; ///< the note's name, "c#4"; empty for none
    Rule rule = Rule::none;
    const SpecialFingering* special = nullptr; ///< for Rule::specialFingering
    const ASharpFingering* aSharp = nullptr;   ///< for Rule::aSharp

    /** What the base-note rules found, in order (none for A#). */
    const Finding* begin() const { return findings.data(); }
    const Finding* end() const   { return findings.data() + findingCount; }

    void add (Finding f) { findings[findingCount++] = f; }

private:
    std::array<Finding, 4> findings {};
    std::size_t findingCount = 0;
};

/** The note a chord stands for while the fingering window is open, and which rule gave it. */
struct WindowNote
{
    int note = -1; ///< -1: the chord is no candidate
    Rule rule = Rule::none;
    /** Both hands are held and the right-hand keys are an entry of the table (the resolver
        writes which right-hand priority applies). */
    bool bothHandsRightPartListed = false;
};

/** The chord's candidate note for the fingering window. keys are playing keys (no octave key or
    "q"); leftKeys and rightKeys are those of them in each hand's key group. */
WindowNote windowNoteFor (const FingeringTable& table, const KeySet& keys, const KeySet& leftKeys,
                          const KeySet& rightKeys);
/** The same, with the exceptions, fixed fingerings and key groups of a map (the forms without
    one use builtInMap's). */
WindowNote windowNoteFor (const FingeringMap& map, const FingeringTable& table, const KeySet& keys,
                          const KeySet& leftKeys, const KeySet& rightKeys);

/** The note the chord plays once the window closes having selected windowNote (the note of the
    best candidate, which may have been another chord held earlier in the window): the A#
    fingerings, then the base-note rules, then the final checks. Rule::none when the chord plays
    no note of its own (the resolver then keeps a sounding fingering it is part of, or ends it). */
ChordNote resolveChord (const FingeringTable& table, const KeySet& keys, const KeySet& leftKeys,
                        const KeySet& rightKeys, int windowNote);
ChordNote resolveChord (const FingeringMap& map, const FingeringTable& table, const KeySet& keys,
                        const KeySet& leftKeys, const KeySet& rightKeys, int windowNote);

/** The note a chord plays when pressed from silence all at once: its own window note, resolved;
    none when it is no candidate. Keys that are no playing keys (octave keys, "q") are left out. */
ChordNote resolveChordFromSilence (const FingeringTable& table, const KeySet& chord);
ChordNote resolveChordFromSilence (const FingeringMap& map, const FingeringTable& table, const KeySet& chord);

/** A note's name: pitch class and octave, middle C (60) is "c3". */
std::string noteName (int note);

} // namespace quill::fingering
