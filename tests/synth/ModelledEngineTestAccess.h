#pragma once

#include "synth/ModelledEngine.h"

#include <limits>

namespace quill::synth
{

/** The tests' way into a modelled engine: fills the bore with what a model that blew up leaves
    there (every sample not a number), which nothing played through post() can do. */
struct ModelledEngineTestAccess
{
    static void blowUp (ModelledEngine& engine) { engine.reed.strike (std::numeric_limits<float>::quiet_NaN()); }
};

} // namespace quill::synth
