#pragma once

// A rig playing under breath from a breath controller, and the wire as tables of exact wires
// write it: ms from a marked moment, as hex.

#include "TestSupport.h"

#include <cstdint>
#include <vector>

namespace quill::test
{

/** A rig with an output and breath from a breath controller (latency 30 unless set). */
struct BreathRig : Rig
{
    explicit BreathRig (int latency = 30)
    {
        if (latency != instrument.settings.latencyMs)
            instrument.onLatencyChanged (latency);

        instrument.setBreathSource (BreathSource::midi);
        wire.clear();
    }

    void breathe (int level) { instrument.breathChanged (level); }
};

/** Every message on the wire from the mark on (controllers too), as hex at ms from the mark. */
inline std::vector<TimedMessage> wireFrom (const Rig& rig, std::uint32_t mark)
{
    std::vector<TimedMessage> wire;

    for (const auto& m : rig.wire.messages)
        if (static_cast<std::int32_t> (m.time - mark) >= 0)
            wire.push_back ({ static_cast<std::int32_t> (m.time - mark), toHex (m.message) });

    return wire;
}

} // namespace quill::test
