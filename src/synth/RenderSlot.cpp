#include "synth/RenderSlot.h"

#include "synth/ModelledEngine.h"
#include "synth/SynthEngine.h"

namespace quill::synth
{

// The two slots the built-in voices use, compiled once here.
template class BasicRenderSlot<SynthEngine>;
template class BasicRenderSlot<ModelledEngine>;

} // namespace quill::synth
