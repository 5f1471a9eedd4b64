#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quill
{

/** The value (0 to 127) of the given controller carried by a raw MIDI message, on any channel;
    every other message, and malformed data, gives nothing. Safe to call on the MIDI input
    thread: it reads only the bytes it is given. */
std::optional<int> controllerValueFrom (const std::uint8_t* data, std::size_t size, int controller) noexcept;

/** Controller 11, an expression pedal. */
inline std::optional<int> expressionValueFrom (const std::uint8_t* data, std::size_t size) noexcept
{
    return controllerValueFrom (data, size, 11);
}

/** Controller 2, a breath controller. */
inline std::optional<int> breathValueFrom (const std::uint8_t* data, std::size_t size) noexcept
{
    return controllerValueFrom (data, size, 2);
}

} // namespace quill
