#pragma once

#include <atomic>
#include <cstdint>

namespace quill::synth
{

class SynthEngine;

/** Where an audio callback finds the engine to render, if any. The message thread attaches
    and detaches engines; the audio thread renders whatever is attached, or silence.

    detach() returns only once the audio thread has stopped using the engine, so the caller
    may then reset or delete it. The audio thread never waits: it announces that it is
    rendering, then reads the engine; detach clears the engine, then waits for the announcement
    to end. With both steps sequentially consistent, either the audio thread sees no engine or
    detach sees it rendering. */
class RenderSlot final
{
public:
    /** Message thread. The engine must stay alive until it is detached. */
    void attach (SynthEngine* engine) noexcept;

    /** Message thread: the engine that was attached (nullptr if none), no longer in use. */
    SynthEngine* detach() noexcept;

    bool hasEngine() const noexcept { return engine.load() != nullptr; }

    /** Audio thread: renders the attached engine for a block starting now, or writes silence. */
    void render (float* left, float* right, std::uint32_t frames) noexcept;

    /** The same as a plain function, for audio back ends that take a function and a context. */
    static void renderInto (void* slot, float* left, float* right, std::uint32_t frames) noexcept;

private:
    std::atomic<SynthEngine*> engine { nullptr };
    std::atomic<bool> rendering { false };
};

} // namespace quill::synth
