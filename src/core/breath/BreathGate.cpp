#include "core/breath/BreathGate.h"

#include <algorithm>

namespace quill::breath
{

void keepNoteForBreath (BreathState& breath, ResolverState& resolver, const KeySet& heldKeys, Log& log, int finalNote)
{
    if (finalNote != breath.fingeredNote())
        log.write ("Breath: note ", finalNote, " waits for breath");

    breath.chooseNote (finalNote, heldKeys);
    resolver.setStableFingering (heldKeys);
}

void fingeringGone (BreathState& breath, const KeySet& heldKeys, const KeyGroups& groups)
{
    breath.forgetNote();
    breath.awaitWindow (false);

    // The fingering held when breath play ended is let go once no playing key is down: an
    // octave key or the Q key still held belongs to no fingering, and the next one plays.
    // Keys a focus loss counted as let go are known to be up only once read again.
    if (breath.keysHeldAtFocusLoss().empty()
        && std::none_of (heldKeys.begin(), heldKeys.end(), [&groups] (const KeyName& key) { return groups.isPlayingKey (key); }))
        breath.waitForKeysUp (false);
}

void focusTookKeys (BreathState& breath, const KeySet& heldAtLoss, bool wasWaiting)
{
    breath.focusTookKeys (heldAtLoss);

    if (wasWaiting)
        breath.waitForKeysUp (true);
}

void keysReadAfterFocusLoss (BreathState& breath, const KeySet& newKeys)
{
    const auto heldAtLoss = breath.keysHeldAtFocusLoss();
    breath.keysReadAgain();

    const bool stillDown = std::any_of (heldAtLoss.begin(), heldAtLoss.end(),
                                        [&newKeys] (const KeyName& key) { return newKeys.count (key) != 0; });

    if (! stillDown)
        breath.waitForKeysUp (false);
}

} // namespace quill::breath
