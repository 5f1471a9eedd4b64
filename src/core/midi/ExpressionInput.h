#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quill
{

/** The expression value carried by a raw MIDI message: controller 11 on any channel gives its
    value (0 to 127); every other message, and malformed data, gives nothing. Safe to call on
    the MIDI input thread: it reads only the bytes it is given. */
std::optional<int> expressionValueFrom (const std::uint8_t* data, std::size_t size) noexcept;

} // namespace quill
