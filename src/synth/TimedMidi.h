#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace quill::synth
{

/** Nanoseconds on the monotonic clock that stamps messages and audio blocks alike. */
std::int64_t monotonicNowNs() noexcept;

/** A MIDI message as it waits for the audio thread, with the time it was sent. */
struct TimedMidi
{
    std::array<std::uint8_t, 3> bytes {};
    std::uint8_t size = 0;
    std::int64_t timeNs = 0;

    /** The message as it is queued; false (nothing written) for a message that is empty or
        longer than three bytes. */
    static bool from (const std::uint8_t* data, std::size_t size, std::int64_t timeNs, TimedMidi& message) noexcept
    {
        if (data == nullptr || size == 0 || size > 3)
            return false;

        message.size = static_cast<std::uint8_t> (size);
        std::copy (data, data + size, message.bytes.begin());
        message.timeNs = timeNs;
        return true;
    }
};

/** Renders one block with every queued message applied at its own sample: the block is split
    where a message falls due, and renderSpan (first frame, frame count) renders each piece.
    A message sent before the block starts applies at its first sample; one due after it waits
    for a later block. Real-time safe as long as apply and renderSpan are. */
template <typename Queue, typename Apply, typename RenderSpan>
void renderWithTimedMessages (Queue& queue, std::uint32_t frames, std::int64_t blockStartNs, double sampleRate,
                              Apply&& apply, RenderSpan&& renderSpan) noexcept
{
    std::uint32_t done = 0;

    while (done < frames)
    {
        std::uint32_t until = frames;

        while (const TimedMidi* message = queue.front())
        {
            const auto offsetNs = message->timeNs - blockStartNs;
            const auto at = offsetNs <= 0 ? std::uint32_t (0)
                                          : static_cast<std::uint32_t> (std::min<double> (frames, (double) offsetNs * sampleRate / 1.0e9));

            if (at > done)
            {
                until = at;
                break;
            }

            apply (*message);
            queue.pop();
        }

        renderSpan (done, until - done);
        done = until;
    }
}

} // namespace quill::synth
