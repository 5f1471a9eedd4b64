#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace quill
{

/** Single-producer, single-consumer queue of small trivially copyable items, lock-free and
    without allocation after construction: one thread pushes, one other thread peeks and pops
    (the message thread feeding an audio or JACK process callback). A full queue refuses new
    items; it never overwrites one that is still waiting.

    The two indices only ever grow (wrapping at the size_t limit, which a power-of-two capacity
    divides evenly); their difference is the number of waiting items. */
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

    /** Consumer side: the oldest waiting item, or nullptr when none waits. It stays queued until
        pop() is called, so a consumer that cannot deliver it now can retry. */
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

    /** Items pushed so far (the producer's count). */
    std::size_t pushedCount() const noexcept { return writeIndex.load (std::memory_order_acquire); }

    /** Items popped so far (the consumer's count). */
    std::size_t poppedCount() const noexcept { return readIndex.load (std::memory_order_acquire); }

    std::size_t waiting() const noexcept { return pushedCount() - poppedCount(); }

    /** Drops everything waiting. Only while no consumer runs. */
    void discardAll() noexcept { readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_release); }

private:
    static constexpr std::size_t mask = Capacity - 1;

    std::array<Item, Capacity> slots {};
    alignas (64) std::atomic<std::size_t> writeIndex { 0 };
    alignas (64) std::atomic<std::size_t> readIndex { 0 };
};

} // namespace quill
