#pragma once

#include "core/fingering/KeyNames.h"
#include "core/platform/LogSink.h"

#include <vector>

namespace quill
{

/** Key codes the host gives to keys that have no character. They lie above 254, so the key-state
    poll never sees them. */
namespace KeyCodes
{
    constexpr int upKey    = 0x10001;
    constexpr int downKey  = 0x10002;
    constexpr int leftKey  = 0x10003;
    constexpr int rightKey = 0x10004;
}

/** One reading of the physical key state, taken by the host when a key goes down or up. */
struct KeyPoll
{
    bool hasPeer = true;        ///< the component is on screen
    bool modifierDown = false;  ///< Shift, Control, Option or Command is down
    std::vector<int> downKeyCodes; ///< every key code the host reports down
};

/** One key press as the host delivers it. */
struct KeyPress
{
    int keyCode = 0;
    char32_t textCharacter = 0; ///< 0 when the press produces no character
    bool commandDown = false;   ///< Command on macOS, Control elsewhere
};

/** The Q key is the Q-key hold switch, never part of a chord. */
inline bool isQKey (int code) { return code == 81 || code == 113; }

/** The held-key set from one reading of the physical key state: every key code the poll reports
    down that names a key, the Q key left out. Nothing is taken while a modifier is down or while
    the window is not on screen. The space bar and octave keys get their lines. */
KeySet heldKeysFrom (const KeyPoll& poll, const KeyGroups& groups, Log& log);

} // namespace quill
