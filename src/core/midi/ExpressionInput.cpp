#include "core/midi/ExpressionInput.h"

namespace quill
{

std::optional<int> controllerValueFrom (const std::uint8_t* data, std::size_t size, int controller) noexcept
{
    constexpr std::uint8_t controlChange = 0xb0;

    if (data == nullptr || size < 3)
        return std::nullopt;

    // Any channel: only the high nibble of the status byte names the message type.
    if ((data[0] & 0xf0) != controlChange || data[1] != controller)
        return std::nullopt;

    // A data byte with the top bit set is a status byte: the message is broken.
    if ((data[2] & 0x80) != 0)
        return std::nullopt;

    return (int) data[2];
}

} // namespace quill
