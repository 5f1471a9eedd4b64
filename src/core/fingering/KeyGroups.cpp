#include "core/fingering/KeyNames.h"

namespace quill
{

namespace
{
    KeyGroups makeKeyGroups()
    {
        KeyGroups g;

        // Rows of a QWERTY keyboard, named by the characters the keys produce.
        g.leftTopRow     = { "w", "e", "r", "t" };
        g.leftHomeRow    = { "a", "s", "d", "f" };
        g.leftBottomRow  = { "z", "x", "c", "4" };
        g.rightTopRow    = { "i", "o", "p", "[", "]" };
        g.rightHomeRow   = { "j", "k", "l", ";" };
        g.rightBottomRow = { "n", "m", ",", "." };

        g.leftHandKeySet  = { "a", "s", "d", "f", "w", "e", "r", "t", "z", "x", "c", "4" };
        g.rightHandKeySet = { "i", "o", "p", "[", "]", "j", "k", "l", ";", "n", "m", ",", ".", "space" };

        g.globalOctaveKeys   = { "1", "2", "3" };
        g.tempOctaveUpKeys   = { "b", "h", "u" };
        g.tempOctaveDownKeys = { "v", "g", "y" };

        return g;
    }
}

const KeyGroups& keyGroups()
{
    static const KeyGroups groups = makeKeyGroups();
    return groups;
}

} // namespace quill
