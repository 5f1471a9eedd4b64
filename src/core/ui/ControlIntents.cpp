#include "core/ui/ControlIntents.h"

#include <string>

namespace quill::intents
{

namespace
{
    const char* onOff (bool on) { return on ? "ON" : "OFF"; }

    /** One of the two hidden saxophone switches: the transposition it stands for, its labels and
        its line. */
    struct SaxophoneSwitch
    {
        Toggle toggle;
        Transposition transposition;
        const char* textOn;
        const char* textOff;
        const char* logPrefix;
        const char* keyboardLine; ///< written when the key that chooses it is pressed

        bool isOn (Transposition t) const { return t == transposition; }
    };

    const SaxophoneSwitch altoSwitch { Toggle::alto, Transposition::ebAlto(), "Eb ALTO ON", "Eb ALTO",
                                       "Eb Alto Saxophone Transposition: ", "KEY 8: Eb Alto Sax Transposition ON" };
    const SaxophoneSwitch tenorSwitch { Toggle::tenor, Transposition::bbTenor(), "Bb TENOR ON", "Bb TENOR",
                                        "Bb Tenor Saxophone Transposition: ", "KEY 9: Bb Tenor Sax Transposition ON" };
    const SaxophoneSwitch* const saxophoneSwitches[] = { &altoSwitch, &tenorSwitch };

    constexpr const char* keyboardResetLine = "KEY 0: Reset to Default Transposition";

    /** The switch the player clicked, if the change comes from one. */
    const SaxophoneSwitch* clickedSwitch (TranspositionControl from)
    {
        switch (from)
        {
            case TranspositionControl::altoSwitch:  return &altoSwitch;
            case TranspositionControl::tenorSwitch: return &tenorSwitch;
            case TranspositionControl::keyboard:
            case TranspositionControl::keyList:     break;
        }

        return nullptr;
    }

    void showSwitchLabel (Panel& panel, const SaxophoneSwitch& sw, Transposition now)
    {
        panel.setToggleText (sw.toggle, sw.isOn (now) ? sw.textOn : sw.textOff);
    }

    void showSwitch (Panel& panel, const SaxophoneSwitch& sw, Transposition now)
    {
        panel.setToggleState (sw.toggle, sw.isOn (now));
        showSwitchLabel (panel, sw, now);
    }
}

void showTransposition (Panel& panel, Transposition before, Transposition now, TranspositionControl from)
{
    const auto* clicked = clickedSwitch (from);

    for (const auto* sw : saxophoneSwitches)
    {
        if (sw == clicked)
            showSwitchLabel (panel, *sw, now);
        else if (from == TranspositionControl::keyList || sw->isOn (before) != sw->isOn (now))
            showSwitch (panel, *sw, now);
    }

    if (from != TranspositionControl::keyList)
        panel.showTransposition (now);
}

bool isSaxophoneSwitch (TranspositionControl from)
{
    return clickedSwitch (from) != nullptr;
}

std::string switchLine (TranspositionControl from, Transposition to)
{
    const auto* clicked = clickedSwitch (from);
    return std::string (clicked->logPrefix) + onOff (clicked->isOn (to));
}

const char* keyboardLine (Transposition to)
{
    return to.isEbAlto() ? altoSwitch.keyboardLine : to.isBbTenor() ? tenorSwitch.keyboardLine : keyboardResetLine;
}

std::string bassRowLine (bool on)
{
    return std::string ("Bass Row Mode: ") + onOff (on);
}

} // namespace quill::intents
