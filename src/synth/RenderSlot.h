#pragma once

#include "synth/SynthEngine.h" // monotonicNowNs

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace quill::synth
{

class ModelledEngine;

/** Where an audio callback finds the engine to render, if any. The message thread attaches
    and detaches engines; the audio thread renders whatever is attached, or silence. Engine is
    any type with render (left, right, frames, blockStartNs) for the audio thread.

    detach() returns only once the audio thread has stopped using the engine, so the caller
    may then reset or delete it. The audio thread never waits: it announces that it is
    rendering, then reads the engine; detach clears the engine, then waits for the announcement
    to end. With both steps sequentially consistent, either the audio thread sees no engine or
    detach sees it rendering. */
template <typename Engine>
class BasicRenderSlot final
{
public:
    /** Message thread. The engine must stay alive until it is detached. */
    void attach (Engine* newEngine) noexcept { engine.store (newEngine); }

    /** Message thread: the engine that was attached (nullptr if none), no longer in use. */
    Engine* detach() noexcept
    {
        auto* old = engine.exchange (nullptr);

        while (rendering.load())
            std::this_thread::yield();

        return old;
    }

    bool hasEngine() const noexcept { return engine.load() != nullptr; }

    /** Audio thread: renders the attached engine for a block starting now, or writes silence. */
    void render (float* left, float* right, std::uint32_t frames) noexcept
    {
        // The block is stamped before anything else, so a message sent while it renders plays
        // in the next block rather than in this one's past.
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

    /** The same as a plain function, for audio back ends that take a function and a context. */
    static void renderInto (void* slot, float* left, float* right, std::uint32_t frames) noexcept
    {
        static_cast<BasicRenderSlot*> (slot)->render (left, right, frames);
    }

private:
    std::atomic<Engine*> engine { nullptr };
    std::atomic<bool> rendering { false };
};

using RenderSlot = BasicRenderSlot<SynthEngine>;
using ModelledRenderSlot = BasicRenderSlot<ModelledEngine>;

} // namespace quill::synth
