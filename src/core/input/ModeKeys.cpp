#include "core/InstrumentParts.h"
#include "core/ui/ControlIntents.h"

namespace quill
{

namespace
{
    bool isQKey (int code) { return code == 81 || code == 113; }

    bool isArrowKey (int code)
    {
        return code == KeyCodes::upKey || code == KeyCodes::downKey
            || code == KeyCodes::leftKey || code == KeyCodes::rightKey;
    }

    /** Each arrow acts only when it changes its mode. Down/up set the bass row as its switch
        does, and say so; right/left set note hold mode silently. */
    void handleArrowKey (Instrument& in, int code)
    {
        if (code == KeyCodes::downKey && ! in.settings.bassRowMode)
        {
            intents::setBassRow (in, true, BassRowControl::keyboard);
        }
        else if (code == KeyCodes::upKey && in.settings.bassRowMode)
        {
            intents::setBassRow (in, false, BassRowControl::keyboard);
        }
        else if (code == KeyCodes::rightKey && ! in.sounding.noteHold.isOn())
        {
            in.setNoteHold (true, HoldControl::arrowKeys);
        }
        else if (code == KeyCodes::leftKey && in.sounding.noteHold.isOn())
        {
            in.setNoteHold (false, HoldControl::arrowKeys);
        }
    }

    void handleQKey (Instrument& in)
    {
        // A Q key held down repeats; only a press of the key toggles the hold, however quickly
        // it follows the last one.
        if (in.heldKeys.qKeyRepeating())
            return;

        if (in.sounding.qHold.isOn())
            in.setQHold (false);
        else if (in.sounding.currentNote() != -1)
            in.setQHold (true);
    }

    /** 8 chooses Eb alto and 9 Bb tenor, each only when it is not already on; 0 brings the
        transposition back to concert pitch, whatever chose it. */
    void handleTranspositionKey (Instrument& in, int code)
    {
        const auto to = code == 56 ? Transposition::ebAlto()
                      : code == 57 ? Transposition::bbTenor()
                                   : Transposition::concert();

        if (! to.isConcert() && in.settings.transposition == to)
            return;

        intents::setTransposition (in, to, TranspositionControl::keyboard);
    }

    /** After a key that plays: the release buffer ends and the next tick comes one latency on.
        An auto-repeat of a key already held changes nothing, so it leaves both alone: restarting
        the timer on every repeat would push the next tick away for as long as the key repeats. */
    void closeKeyPress (Instrument& in, bool isRepeat)
    {
        if (isRepeat)
            return;

        own::scheduler (in).endReleaseBuffer();
        in.restartScheduler (in.settings.latencyMs);
    }

    /** A press of a key already held, after a key-state reading that changed nothing: the
        keyboard repeating a held key. */
    bool isAutoRepeat (const Instrument& in, const KeyName& name)
    {
        return ! in.heldKeys.lastPollChangedKeys() && ! name.empty() && in.heldKeys.activeKeys().count (name) > 0;
    }

    void handleGeneralKey (Instrument& in, const KeyPress& key, bool repeat)
    {
        const auto name = keyNameForText (key.textCharacter);

        if (in.groups.globalOctaveKeys.count (name) > 0)
            in.applyGlobalOctaveShift (name);

        own::heldKeys (in).recordKeyActivity (in.now());

        // The poll never sees a shifted character (it takes nothing under a modifier), so the
        // press is where such a key enters the chord.
        if (! name.empty())
            own::heldKeys (in).addKey (name);

        in.log ("Key Pressed: ", name, " | Key Code: ", key.keyCode, " | Active Keys: ", keyList (in.heldKeys.activeKeys()));

        closeKeyPress (in, repeat);
    }
}

bool Instrument::keyPressed (const KeyPress& key)
{
    LogBatch batch (logSink);
    const HostEntry entry (*this);
    const auto code = key.keyCode;

    if (isQKey (code) && key.commandDown)
    {
        panel.requestQuit();
    }
    else if (isArrowKey (code))
    {
        handleArrowKey (*this, code);
    }
    else if (isQKey (code))
    {
        handleQKey (*this);
    }
    else if (code == 32)
    {
        const bool repeat = isAutoRepeat (*this, "space");
        heldKeysState.addKey ("space");
        heldKeysState.recordKeyActivity (now());
        log ("Space key detected, using 'space' string instead of literal space");
        closeKeyPress (*this, repeat);
    }
    else if (code == 56 || code == 57 || code == 48)
    {
        handleTranspositionKey (*this, code);
    }
    else
    {
        const bool repeat = isAutoRepeat (*this, keyNameForText (key.textCharacter));

        if (code == 52)
        {
            heldKeysState.addKey ("4");
            heldKeysState.recordKeyActivity (now());
            log ("KEY '4' PRESSED - handled through regular key mapping");
        }

        handleGeneralKey (*this, key, repeat);
    }

    return true;
}

} // namespace quill
