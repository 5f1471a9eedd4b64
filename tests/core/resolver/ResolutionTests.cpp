// The resolution over its own owners, with no instrument: what a chord chosen by the fingering
// window resolves to, and the note its modifiers send (none when it plays no note of its own).

#include "TestSupport.h"
#include "core/resolver/ChordResolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quill::test
{
namespace
{

using resolver::Resolution;

/** The owners a resolution reads and changes, on the default map. */
struct ResolutionOwners
{
    ResolverState state;
    HeldKeys held;
    fingering::MapHandle map = fingering::defaultMap();
    FingeringTable table = map->table;
    Settings settings;
    CapturedLog sink;
    Log log { sink };

    resolver::ResolutionInputs inputs() { return { state, held, map->groups, *map, table, settings, log }; }

    /** Holds the chord from one latency before t, lets its window close at t and resolves it:
        the resolution and the note its modifiers send. */
    std::pair<Resolution, std::optional<int>> closeAt (std::uint32_t t, const std::string& chordKeys, int currentNote)
    {
        held.holdKeys (keys (chordKeys));
        state.closeWindow();
        const auto in = inputs();
        resolver::runFingeringWindow (in, resolver::readChord (in, t - (std::uint32_t) settings.latencyMs));

        const auto chord = resolver::readChord (in, t);
        const auto selected = resolver::runFingeringWindow (in, chord);
        EXPECT_TRUE (selected.has_value()) << chordKeys;

        if (! selected)
            return { Resolution {}, std::nullopt };

        const auto resolution = resolver::resolveSelectedChord (in, chord, *selected, currentNote, t);
        return { resolution, resolver::modifiedNote (resolution, in, chord) };
    }
};

TEST (ResolverResolution, WhatAChordResolvesToAndTheNoteSent)
{
    struct Case
    {
        const char* name;
        const char* soundingFingering; ///< the fingering the current note was resolved from
        int currentNote;
        const char* chord;
        Resolution::Kind kind;
        int note;                      ///< the resolution's note
        std::optional<int> sent;
    };

    constexpr auto chord = Resolution::Kind::chord;
    constexpr auto aSharp = Resolution::Kind::aSharp;
    constexpr auto keeps = Resolution::Kind::keepsSounding;
    constexpr auto invalid = Resolution::Kind::noValidMapping;

    const Case cases[] = {
        { "table chord from silence", "", -1, "j k l", chord, 62, 62 },
        { "A# fingering: its own note", "", -1, "d f j", aSharp, 70, 70 },
        { "part of the sounding fingering keeps its note", "d j k", 64, "d j", keeps, 64, std::nullopt },
        { "no note of its own, not part of what sounds", "", 64, "d j", invalid, -1, std::nullopt },
        { "no note of its own, not within the sounding fingering", "d k", 64, "d j", invalid, -1, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ResolutionOwners owners;
        owners.table[keys ("j")] = -1; // "d j" then plays no note of its own
        owners.state.setStableFingering (keys (c.soundingFingering));

        const auto [resolution, sent] = owners.closeAt (2'000'000, c.chord, c.currentNote);
        EXPECT_EQ (resolution.kind, c.kind) << owners.sink.dump();
        EXPECT_EQ (resolution.note, c.note);
        EXPECT_EQ (sent, c.sent);
    }
}

TEST (ResolverResolution, PivotResolvesToTheLeftHandNoteAndSendsItUnderTheSaxophoneSwitches)
{
    struct Case { Transposition transposition; int octave; int sent; };
    const Case cases[] = {
        { Transposition(), 0, 69 },
        { Transposition::ebAlto(), 0, 72 },
        { Transposition::bbTenor(), 1, 79 },
        { Transposition (5), 0, 69 }, // a key chosen in the list is not the pivot's
    };

    for (const auto& c : cases)
    {
        ResolutionOwners owners;
        owners.settings.transposition = c.transposition;
        owners.held.setGlobalOctaveShift (c.octave);
        const std::uint32_t t0 = 2'000'000;

        EXPECT_EQ (owners.closeAt (t0, "i", -1).first.kind, Resolution::Kind::chord);

        const auto [resolution, sent] = owners.closeAt (t0 + 120, "d f i", 77);
        SCOPED_TRACE (c.transposition.semitones());
        EXPECT_EQ (resolution.kind, Resolution::Kind::pivot) << owners.sink.dump();
        EXPECT_EQ (resolution.note, 69);
        EXPECT_EQ (sent, c.sent);
        EXPECT_TRUE (owners.sink.contains ("\u2605\u2605\u2605 RIGHT-TO-LEFT TRANSITION: Using left hand note " + std::to_string (c.sent)
                                           + " \u2605\u2605\u2605"));
    }
}

} // namespace
} // namespace quill::test
