#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace quill::synth
{

/** Single-producer, single-consumer queue of small trivially copyable items, lock-free and
    without allocation after construction. A full queue refuses new items; it never overwrites
    one that is still waiting. The indices only grow; their difference is the number waiting. */
template <typename Item, std::size_t Capacity>
class SpscQueue final
{
    static_assert (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    static constexpr std::size_t capacity = Capacity;

    /** Producer side. False when full. */
    bool push (const Item& item) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);

        if (write - readIndex.load (std::memory_order_acquire) >= Capacity)
            return false;

        slots[write & mask] = item;
        writeIndex.store (write + 1, std::memory_order_release);
        return true;
    }

    /** Consumer side: the oldest waiting item (it stays queued until pop), or nullptr. */
    const Item* front() const noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);
        return read == writeIndex.load (std::memory_order_acquire) ? nullptr : &slots[read & mask];
    }

    /** Consumer side: drops the item front() returned. */
    void pop() noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);

        if (read != writeIndex.load (std::memory_order_acquire))
            readIndex.store (read + 1, std::memory_order_release);
    }

    std::size_t waiting() const noexcept
    {
        return writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
    }

    /** Drops everything waiting. Only while no consumer runs. */
    void discardAll() noexcept { readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_release); }

private:
    static constexpr std::size_t mask = Capacity - 1;

    std::array<Item, Capacity> slots {};
    alignas (64) std::atomic<std::size_t> writeIndex { 0 };
    alignas (64) std::atomic<std::size_t> readIndex { 0 };
};

} // namespace quill::synth
