#include "synth/RenderSlot.h"

#include "synth/SynthEngine.h"

#include <algorithm>
#include <thread>

namespace quill::synth
{

void RenderSlot::attach (SynthEngine* newEngine) noexcept
{
    engine.store (newEngine);
}

SynthEngine* RenderSlot::detach() noexcept
{
    auto* old = engine.exchange (nullptr);

    while (rendering.load())
        std::this_thread::yield();

    return old;
}

void RenderSlot::render (float* left, float* right, std::uint32_t frames) noexcept
{
    // The block is stamped before anything else, so a message sent while it renders plays in
    // the next block rather than in this one's past.
    const auto blockStart = monotonicNowNs();

    rendering.store (true);

    if (auto* current = engine.load())
    {
        current->render (left, right, frames, blockStart);
    }
    else
    {
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
    }

    rendering.store (false);
}

void RenderSlot::renderInto (void* slot, float* left, float* right, std::uint32_t frames) noexcept
{
    static_cast<RenderSlot*> (slot)->render (left, right, frames);
}

} // namespace quill::synth
