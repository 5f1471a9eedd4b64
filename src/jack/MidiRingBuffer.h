#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quill::jack
{

/** A short MIDI message as it waits in the ring buffer. */
struct QueuedMidi
{
    std::array<std::uint8_t, 3> bytes {};
    std::uint8_t size = 0;
};

/** Single-producer, single-consumer queue of short MIDI messages, lock-free and without any
    allocation after construction. One thread (the message thread) pushes, one other thread
    (the JACK process callback) peeks and pops. A full buffer refuses new messages; it never
    overwrites one that is still waiting.

    The two indices only ever grow (wrapping at the size_t limit, which a power-of-two capacity
    divides evenly); their difference is the number of waiting messages. */
template <std::size_t Capacity>
class MidiRingBuffer final
{
    static_assert (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    static constexpr std::size_t capacity = Capacity;

    /** Producer side. Refuses (false) an empty or over-long message, or when full. */
    bool push (const std::uint8_t* data, std::size_t size) noexcept
    {
        if (data == nullptr || size == 0 || size > 3)
            return false;

        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto read = readIndex.load (std::memory_order_acquire);

        if (write - read >= Capacity)
            return false;

        auto& slot = slots[write & mask];
        slot.size = static_cast<std::uint8_t> (size);
        for (std::size_t i = 0; i < size; ++i)
            slot.bytes[i] = data[i];

        writeIndex.store (write + 1, std::memory_order_release);
        return true;
    }

    /** Consumer side: the oldest waiting message, or nullptr when none is waiting. It stays
        queued until pop() is called, so a consumer that cannot deliver it now can retry. */
    const QueuedMidi* front() const noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);
        const auto write = writeIndex.load (std::memory_order_acquire);
        return read == write ? nullptr : &slots[read & mask];
    }

    /** Consumer side: drops the message that front() returned. */
    void pop() noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);
        if (read != writeIndex.load (std::memory_order_acquire))
            readIndex.store (read + 1, std::memory_order_release);
    }

    /** Number of messages pushed so far (producer's count). */
    std::size_t pushedCount() const noexcept { return writeIndex.load (std::memory_order_acquire); }

    /** Number of messages consumed so far. */
    std::size_t poppedCount() const noexcept { return readIndex.load (std::memory_order_acquire); }

    std::size_t waiting() const noexcept { return pushedCount() - poppedCount(); }

    /** Drops everything waiting. Only for a moment when no consumer is running. */
    void discardAll() noexcept { readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_release); }

private:
    static constexpr std::size_t mask = Capacity - 1;

    std::array<QueuedMidi, Capacity> slots {};
    alignas (64) std::atomic<std::size_t> writeIndex { 0 };
    alignas (64) std::atomic<std::size_t> readIndex { 0 };
};

} // namespace quill::jack
