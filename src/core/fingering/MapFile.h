#pragma once

// Reading a fingering map file (TOML). The file is data: its chords, notes, lines and names are
// read and checked, nothing in it is run, and nothing in it names a file to open. The host reads
// the file's bytes and passes them here with the name it shows in messages.

#include "core/fingering/FingeringMap.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quill::fingering
{

/** Why a map file was refused: the file as the player named it, the line (0 when the fault is
    the file's as a whole) and the reason. */
struct MapError
{
    std::string file;
    int line = 0;
    std::string reason;

    /** "file:line: reason", or "file: reason" without a line. */
    std::string message() const;
};

/** A map read from a file, or why there is none. */
struct MapReading
{
    MapHandle map;  ///< nullptr when the file was refused
    MapError error; ///< set when map is nullptr

    bool ok() const { return map != nullptr; }
};

/** The largest map file read: a hand-written map is a few kilobytes. */
constexpr std::size_t maxMapFileBytes = 1024 * 1024;

/** The most keys a chord may hold: one a finger. */
constexpr std::size_t maxChordKeys = 10;

/** Parses and checks a map file's bytes. fileName is used in messages only. */
MapReading parseFingeringMap (std::string_view bytes, const std::string& fileName);

} // namespace quill::fingering
