#pragma once

#include "core/platform/Clock.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace quill
{

/** The instrument's clock: JUCE's millisecond counter (unsigned 32-bit, wraps).

    While a key event is handled the clock can be held at the moment the event reached the
    window, so that the round trips the handler makes to the window system before the instrument
    sees the key (the key-state poll) do not push its latency window later. A reading is never
    earlier than one already given. Message thread only. */
class JuceClock final : public Clock
{
public:
    std::uint32_t nowMs() const override
    {
        const auto now = held.value_or (juce::Time::getMillisecondCounter());

        // Later minus earlier, taken as a signed difference, copes with the counter's wrap.
        if (lastReading.has_value() && (std::int32_t) (now - *lastReading) < 0)
            return *lastReading;

        lastReading = now;
        return now;
    }

    /** Holds the clock at a reading for the life of this object, then lets it run again. */
    class Hold final
    {
    public:
        Hold (JuceClock& c, std::uint32_t atMs) : clock (c), previous (c.held) { clock.held = atMs; }
        ~Hold() { clock.held = previous; }

    private:
        JuceClock& clock;
        const std::optional<std::uint32_t> previous;

        JUCE_DECLARE_NON_COPYABLE (Hold)
    };

private:
    std::optional<std::uint32_t> held;
    mutable std::optional<std::uint32_t> lastReading;
};

} // namespace quill
