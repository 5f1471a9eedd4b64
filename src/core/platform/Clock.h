#pragma once

#include <cstdint>

namespace quill
{

/** Millisecond counter of the host: an unsigned 32-bit reading that wraps.
    Intervals are always taken as later - earlier in unsigned 32-bit arithmetic. */
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::uint32_t nowMs() const = 0;
};

} // namespace quill
