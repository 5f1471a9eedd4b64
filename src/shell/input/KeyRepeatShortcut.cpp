#include "shell/input/KeyRepeatShortcut.h"

#include <array>
#include <optional>
#include <utility>

namespace
{
    /** What one key with one modifier state typed in one window, as JUCE delivered it. JUCE
        delivers a press only for keys that are not modifiers, and always after a key-state change
        (a modifier key changes the modifiers instead, and types nothing). */
    struct Remembered
    {
        unsigned int state = 0;
        unsigned long window = 0;
        juce::KeyPress press;
    };

    // X key codes are 8 to 255.
    std::array<std::optional<Remembered>, 256> remembered;
    // Whether a press may be remembered: the pointer's events pass here too, each one forgetting.
    bool anyRemembered = false;

    /** The key press event JUCE is handling now, until the handler looks for its next event. */
    struct Dispatching
    {
        unsigned int keycode = 0;
        unsigned int state = 0;
        unsigned long window = 0;
    };

    std::optional<Dispatching> dispatching;
    // The key code of the press being delivered, until the handler takes or looks for another
    // event: unlike dispatching, a press's delivery leaves it.
    std::optional<unsigned int> delivering;
    int delivered = 0;

    juce::ComponentPeer* peerFor (unsigned long window)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                if ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() == window)
                    return peer;

        return nullptr;
    }

    bool deliverRepeat (unsigned int keycode, unsigned int state, unsigned long window)
    {
        const auto& entry = remembered[keycode];

        if (! entry.has_value() || entry->state != state || entry->window != window)
            return false;

        auto* peer = peerFor (window);

        if (peer == nullptr)
            return false;

        // A copy: the handling below may forget it.
        const auto press = entry->press;
        ++delivered;
        delivering = keycode;

        // As JUCE's X handler sends a repeat of a key that is not a modifier.
        peer->handleKeyUpOrDown (true);

        if (juce::ComponentPeer::isValidPeer (peer))
            peer->handleKeyPress (press);

        delivering.reset();
        return true;
    }
}

void KeyRepeatShortcut::pressDelivered (const juce::KeyPress& press)
{
    if (const auto event = std::exchange (dispatching, std::nullopt))
    {
        remembered[event->keycode] = Remembered { event->state, event->window, press };
        anyRemembered = true;
    }
}

std::optional<unsigned int> KeyRepeatShortcut::keycodeBeingDelivered() noexcept
{
    return delivering;
}

int KeyRepeatShortcut::repeatsDelivered() noexcept
{
    return delivered;
}

bool KeyRepeatShortcut::handlerTakes (EventKind kind, unsigned int keycode, unsigned int state, unsigned long window)
{
    dispatching.reset();
    delivering.reset();

    if (kind == EventKind::other)
    {
        if (std::exchange (anyRemembered, false))
            remembered.fill (std::nullopt);

        return false;
    }

    if (keycode >= remembered.size())
        return false;

    if (kind == EventKind::keyRelease)
    {
        remembered[keycode].reset();
        return false;
    }

    if (deliverRepeat (keycode, state, window))
        return true;

    dispatching = Dispatching { keycode, state, window };
    delivering = keycode;
    return false;
}

void KeyRepeatShortcut::handlerLooksAhead() noexcept
{
    dispatching.reset();
    delivering.reset();
}
