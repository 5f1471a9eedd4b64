#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quill::jack
{

/** A short MIDI message (one to three bytes) as it waits for the JACK process cycle. */
struct QueuedMidi
{
    std::array<std::uint8_t, 3> bytes {};
    std::uint8_t size = 0;

    /** The message of size bytes at data; nothing for an empty or over-long one. */
    static std::optional<QueuedMidi> of (const std::uint8_t* data, std::size_t size) noexcept
    {
        if (data == nullptr || size == 0 || size > 3)
            return std::nullopt;

        QueuedMidi message;
        message.size = static_cast<std::uint8_t> (size);

        for (std::size_t i = 0; i < size; ++i)
            message.bytes[i] = data[i];

        return message;
    }
};

} // namespace quill::jack
