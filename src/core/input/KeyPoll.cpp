#include "core/input/KeyPoll.h"

#include <array>

namespace quill
{

namespace
{
    constexpr int firstPolledCode = 8;
    constexpr int lastPolledCode = 254;
}

KeySet heldKeysFrom (const KeyPoll& poll, const KeyGroups& groups, Log& log)
{
    KeySet held;

    if (! poll.hasPeer)
        return held;

    std::array<bool, lastPolledCode + 1> down {};

    for (int code : poll.downKeyCodes)
        if (code >= firstPolledCode && code <= lastPolledCode)
            down[(size_t) code] = true;

    for (int code = firstPolledCode; code <= lastPolledCode; ++code)
    {
        // The Q key is the Q-key hold switch, never part of a chord.
        if (isQKey (code) || ! down[(size_t) code])
            continue;

        if (poll.modifierDown)
            continue;

        if (code == 32)
        {
            held.insert ("space");
            log.write ("Spacebar detected in keyStateChanged (adding 'space')");
            continue;
        }

        const auto name = keyNameForCode (code);

        if (name.empty())
            continue;

        held.insert (name);

        // A letter is reported under both its codes, so this can be written twice for one key.
        if (groups.tempOctaveUpKeys.count (name) > 0 || groups.tempOctaveDownKeys.count (name) > 0)
            log.write ("Octave shift key detected: '", name, "' (ASCII: ", code, ")");
    }

    return held;
}

} // namespace quill
