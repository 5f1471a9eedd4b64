#pragma once

#include <vector>

/** Which keys are physically down right now, as the key codes the key-state handler polls
    (8 to 254, the characters the keys type, letters under both their upper- and lower-case
    codes). Message thread only; needs a connection to the window system. */
namespace KeyStatePoll
{
    std::vector<int> downKeyCodes();

    /** The codes one physical key is reported under, given the character its unshifted level
        types (an X11 keysym; Latin-1 keysyms are the characters themselves). Empty for keys
        that type no polled character. */
    std::vector<int> codesForBaseKeysym (unsigned long keysym);
}
