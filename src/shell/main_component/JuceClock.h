#pragma once

#include "platform/Clock.h"

#include <juce_core/juce_core.h>

namespace quill
{

/** The instrument's clock: JUCE's millisecond counter (unsigned 32-bit, wraps). */
class JuceClock final : public Clock
{
public:
    std::uint32_t nowMs() const override { return juce::Time::getMillisecondCounter(); }
};

} // namespace quill
