#pragma once

// The maps that come with the program: their files lie in the package's data folder for players
// to read and copy, and their texts are embedded here, so a map named on the command line or
// chosen in the dialog is never looked for on disk.

#include "core/fingering/FingeringMap.h"

#include <string>
#include <string_view>
#include <vector>

namespace quill::fingering
{

struct ShippedMapText
{
    std::string_view id;   ///< the file's name without ".toml": what --map takes
    std::string_view text; ///< the file's bytes
};

/** Every shipped map, the default first. */
const std::vector<ShippedMapText>& shippedMapTexts();

/** The shipped map of that id, parsed; nullptr when no shipped map has it. */
MapHandle shippedMap (std::string_view id);

/** The ids of the shipped maps, the default first. */
std::vector<std::string> shippedMapIds();

} // namespace quill::fingering
