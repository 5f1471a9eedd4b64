#pragma once

namespace quill
{

/** Where the breath comes from. Off: the keys start and end the notes. */
enum class BreathSource { off, midi, mic };

/** What the player has set on the panel: plain values, read everywhere, changed by the control
    callbacks (tests may set them directly to reach a situation). */
struct Settings
{
    int latencyMs = 30;
    bool midiActive = true;
    int velocity = 70;
    int expressionValue = 0;
    bool altoSaxMode = false;
    bool tenorSaxMode = false;
    bool bassRowMode = false;
    int keyTransposition = 0;
    bool authenticFingering = false;
    /** Set through Instrument::setBreathSource, which ends what the change leaves unowned. */
    BreathSource breathSource = BreathSource::off;
    /** Breath play sends the breath as expression (controller 11) too, for synths that ignore
        the breath controller. */
    bool breathAlsoSendsExpression = false;
};

} // namespace quill
