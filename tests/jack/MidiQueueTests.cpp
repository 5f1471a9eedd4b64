// The JACK client's outgoing queue: short MIDI messages in the program's one single-producer,
// single-consumer queue type.

#include "jack/QueuedMidi.h"
#include "core/platform/SpscQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace quill::jack
{
namespace
{

std::vector<std::uint8_t> bytesOf (const QueuedMidi& m)
{
    return { m.bytes.begin(), m.bytes.begin() + m.size };
}

template <std::size_t N>
using MidiQueue = SpscQueue<QueuedMidi, N>;

/** Queues the message of size bytes at data, as the client's send does. */
template <std::size_t N>
bool push (MidiQueue<N>& ring, const std::uint8_t* data, std::size_t size)
{
    const auto message = QueuedMidi::of (data, size);
    return message.has_value() && ring.push (*message);
}

/** Pops everything waiting, in order. */
template <std::size_t N>
std::vector<std::vector<std::uint8_t>> drain (MidiQueue<N>& ring)
{
    std::vector<std::vector<std::uint8_t>> out;
    while (const auto* m = ring.front())
    {
        out.push_back (bytesOf (*m));
        ring.pop();
    }
    return out;
}

TEST (MidiQueue, KeepsOrderAndExactBytesAcrossTheWrapAround)
{
    MidiQueue<4> ring;
    const std::uint8_t noteOn[] { 0x90, 60, 70 }, noteOff[] { 0x80, 60, 0 }, clock[] { 0xf8 };
    const std::uint8_t cc[] { 0xb0, 123, 0 }, program[] { 0xc0, 5 };

    ASSERT_TRUE (push (ring, noteOn, 3));
    ASSERT_TRUE (push (ring, noteOff, 3));
    ASSERT_TRUE (push (ring, clock, 1));
    EXPECT_EQ (drain (ring), (std::vector<std::vector<std::uint8_t>> { { 0x90, 60, 70 }, { 0x80, 60, 0 }, { 0xf8 } }));

    // The next three occupy slots 3, 0 and 1: the write position wraps past the end.
    ASSERT_TRUE (push (ring, cc, 3));
    ASSERT_TRUE (push (ring, program, 2));
    ASSERT_TRUE (push (ring, noteOn, 3));
    EXPECT_EQ (ring.waiting(), 3u);
    EXPECT_EQ (drain (ring), (std::vector<std::vector<std::uint8_t>> { { 0xb0, 123, 0 }, { 0xc0, 5 }, { 0x90, 60, 70 } }));
    EXPECT_EQ (ring.front(), nullptr);
}

TEST (MidiQueue, FullBufferRefusesInsteadOfOverwriting)
{
    MidiQueue<4> ring;

    for (std::uint8_t note = 1; note <= 4; ++note)
    {
        const std::uint8_t m[] { 0x90, note, 100 };
        ASSERT_TRUE (push (ring, m, 3));
    }

    const std::uint8_t extra[] { 0x90, 99, 100 };
    EXPECT_FALSE (push (ring, extra, 3));
    ASSERT_NE (ring.front(), nullptr);
    EXPECT_EQ (ring.front()->bytes[1], 1) << "the oldest message must still be first";

    ring.pop();
    const std::uint8_t later[] { 0x90, 5, 100 };
    EXPECT_TRUE (push (ring, later, 3)) << "one pop makes room for one message";

    std::vector<int> notes;
    for (const auto& m : drain (ring))
        notes.push_back (m[1]);
    EXPECT_EQ (notes, (std::vector<int> { 2, 3, 4, 5 }));
}

TEST (MidiQueue, RefusesMessagesThatAreNotOneToThreeBytes)
{
    MidiQueue<4> ring;
    const std::uint8_t four[] { 0xf0, 1, 2, 0xf7 };

    EXPECT_FALSE (push (ring, four, 0));
    EXPECT_FALSE (push (ring, four, 4));
    EXPECT_FALSE (push (ring, nullptr, 3));
    EXPECT_EQ (ring.waiting(), 0u);
}

TEST (MidiQueue, FrontLeavesTheMessageQueuedUntilPopped)
{
    MidiQueue<4> ring;
    const std::uint8_t m[] { 0xb0, 11, 64 };
    push (ring, m, 3);

    ASSERT_NE (ring.front(), nullptr);
    ASSERT_NE (ring.front(), nullptr);
    EXPECT_EQ (ring.waiting(), 1u);
    ring.pop();
    EXPECT_EQ (ring.front(), nullptr);
    ring.pop(); // popping an empty queue changes nothing
    EXPECT_EQ (ring.waiting(), 0u);
}

TEST (MidiQueue, DiscardAllEmptiesTheQueue)
{
    MidiQueue<4> ring;
    const std::uint8_t m[] { 0x90, 60, 70 };
    push (ring, m, 3);
    push (ring, m, 3);

    ring.discardAll();
    EXPECT_EQ (ring.front(), nullptr);
    EXPECT_TRUE (push (ring, m, 3));
    EXPECT_EQ (ring.waiting(), 1u);
}

// A producer and a consumer thread hammer a small queue that wraps many thousands of times.
// Every message carries its sequence number; the consumer must see each one once, in order.
TEST (MidiQueue, TwoThreadsPassEveryMessageInOrder)
{
    constexpr std::uint32_t count = 300'000;
    MidiQueue<8> ring;

    std::thread producer ([&]
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Sequence number in 14 bits plus a size that varies with it, all bytes as on the wire.
            const std::uint8_t m[] { static_cast<std::uint8_t> (0x80 | (i % 3)),
                                     static_cast<std::uint8_t> ((i >> 7) & 0x7f),
                                     static_cast<std::uint8_t> (i & 0x7f) };
            while (! push (ring, m, 3))
                std::this_thread::yield();
        }
    });

    std::uint32_t received = 0;
    std::uint32_t mismatches = 0;

    while (received < count)
    {
        const auto* m = ring.front();
        if (m == nullptr)
        {
            std::this_thread::yield();
            continue;
        }

        const std::uint8_t expectedStatus = static_cast<std::uint8_t> (0x80 | (received % 3));
        const std::uint32_t sequence = (static_cast<std::uint32_t> (m->bytes[1]) << 7) | m->bytes[2];

        if (m->size != 3 || m->bytes[0] != expectedStatus || sequence != (received & 0x3fff))
            ++mismatches;

        ring.pop();
        ++received;
    }

    producer.join();
    EXPECT_EQ (mismatches, 0u);
    EXPECT_EQ (ring.waiting(), 0u);
    EXPECT_EQ (ring.pushedCount(), count);
}

} // namespace
} // namespace quill::jack
