#pragma once

namespace quill
{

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
};

} // namespace quill
