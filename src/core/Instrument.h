#pragma once

#include "fingering/KeyNames.h"
#include "midi/StrikeLedger.h"
#include "platform/Clock.h"
#include "platform/DeviceCatalogue.h"
#include "platform/LogSink.h"
#include "platform/MidiPort.h"
#include "platform/Panel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

struct FingeringCandidate
{
    KeySet keys;
    int note = -1;
    std::uint32_t time = 0;
    bool hasRightHand = false;
    bool hasLeftHand = false;

    int priority() const;
};

/** A ticket no strike can be newer than: a release carrying it never stands down for a re-strike. */
constexpr StrikeLedger::Serial noStrikeTicket = ~StrikeLedger::Serial {};

struct ScheduledNoteOff
{
    int note = -1;
    std::uint32_t dueTime = 0;
    bool quickTap = false;
    /** The ledger's ticket when the release was planned; a later strike of the note voids it. */
    StrikeLedger::Serial ticket = noStrikeTicket;
};

/** What the note display shows at one repaint. */
struct NoteDisplay
{
    enum class Kind { nothing, note, hint };
    Kind kind = Kind::nothing;
    std::string text;
};

/** The instrument: every piece of playing state, and every rule that turns key events, timer
    ticks and control changes into MIDI messages. It runs on one thread (the host's message
    thread) and sees the world only through the clock, the log, the panel and the MIDI ports. */
class Instrument
{
public:
    Instrument (Clock& clock, LogSink& log, Panel& panel);
    ~Instrument();

    Instrument (const Instrument&) = delete;
    Instrument& operator= (const Instrument&) = delete;

    //==============================================================================
    // Construction steps the host runs in its own order (see MainComponent's constructor).
    void logHandsIndependentMode();     ///< the four "hands-independent fingering" lines
    void logAuthenticFingering();       ///< "Authentic Fingering: OFF"
    void buildFingeringTableAndCheck(); ///< fills fingeringTable, writes the two STARTUP lines
    void connectMidiDevicesAtStartup (DeviceCatalogue& catalogue);

    /** Destructor steps: verbose cleanup and its line, then input closed, second slot emptied,
        output closed. The host stops the timer before calling this. */
    void shutDown();

    //==============================================================================
    // Key input
    bool keyStateChanged (const KeyPoll& poll);
    bool keyPressed (const KeyPress& key);
    void applyGlobalOctaveShift (const KeyName& key);

    // Resolution
    void processCurrentKeys();
    bool hasLeftHandKey (const KeySet& keys);
    static std::string noteNameFor (int note);

    // Scheduler
    void timerCallback();
    void queueNoteOn (int note, int delayMs);
    void cancelQueuedNoteOn();
    void schedulePendingNoteOff (int note, std::uint32_t dueTime);
    void cancelPendingNoteOff();
    void restartScheduler (int intervalMs);
    /** A control or device change may have made something due: a tick soon, once the scheduler
        has been started by the first key press. */
    void wakeScheduler();
    static int checkIntervalFor (int latency);
    static int offDelayFor (int latency);

    // Output path
    void sendMidiMessage (const MidiMessage& message);
    bool sendNoteOn (int note, int velocity);
    void sendNoteOff (int note);
    void performMidiCleanup (bool verbose);
    void focusGained();
    void focusLost();

    // Devices
    void selectOutputAtStartup (DeviceCatalogue& catalogue);
    void selectInputAtStartup (DeviceCatalogue& catalogue);
    /** Closes the current output, then opens the given one; exceptions reach the caller. */
    void replaceOutput (DeviceCatalogue& catalogue, const std::string& identifier);
    /** Stops and closes the current input, then opens and starts the given one; exceptions reach the caller. */
    void replaceInput (DeviceCatalogue& catalogue, const std::string& identifier);
    /** Opens an IAC device through the second output slot and moves it into the output. */
    bool connectIacOutput (DeviceCatalogue& catalogue, const std::string& identifier);
    bool hasOpenOutput() const { return midiOutput != nullptr; }
    bool hasOpenInput() const { return midiInput != nullptr; }
    std::string openOutputIdentifier() const;
    std::string openInputIdentifier() const;
    bool secondOutputSlotIsEmpty() const { return secondOutputSlot == nullptr; }

    /** Message-thread side of the expression pedal: moves the expression slider and logs. */
    void onExpressionPedalValue (int value);

    //==============================================================================
    // Control callbacks (the host's controls forward here)
    void onMidiToggleClicked (bool on);
    void onHoldToggleClicked (bool on);
    void onVelocityChanged (double sliderValue);
    void onExpressionChanged (double sliderValue);
    void onLatencyChanged (int selectedId);
    void onAltoToggleClicked (bool on);
    void onTenorToggleClicked (bool on);
    void onBassToggleClicked (bool on);
    void onKeyComboChanged (int selectedId, const std::string& displayedText);

    //==============================================================================
    // Note display (read by the host's paint)
    /** Decides what the note display shows now, recording and logging a change of name. */
    NoteDisplay updateNoteDisplay();
    /** Asks for the repaints that time alone makes due: the end of a name's afterglow and the
        idle hint, once each. */
    void refreshNoteDisplay();
    /** When time alone next changes what the note display shows, if it will. */
    std::optional<std::uint32_t> nextNoteDisplayChange() const;

    //==============================================================================
    // State, readable by the host and by tests. Mutated only through the operations above
    // (tests may set settings directly to reach a situation).
    Clock& clock;
    LogSink& logSink;
    Panel& panel;

    // MIDI devices
    std::unique_ptr<MidiInputPort> midiInput;
    std::unique_ptr<MidiOutputPort> midiOutput;
    std::unique_ptr<MidiOutputPort> secondOutputSlot;

    // Sounding note
    int currentNote = -1;
    std::string currentNoteName;

    // Output guard
    std::vector<int> trackedNotes;
    std::array<std::uint32_t, 128> lastTriggerTimes {};
    StrikeLedger strikes; ///< what sounds on the wire, strike by strike

    // Scheduler
    bool noteSounding = false;
    std::uint32_t lastNoteOnTime = 0;
    std::uint32_t lastActivityTime = 0;
    bool holdTransitionActive = false;
    std::uint32_t holdTransitionTime = 0;
    bool noteOnQueued = false;
    int queuedNote = -1;
    std::uint32_t queuedNoteOnTime = 0;
    int pendingNoteOff = -1;
    std::uint32_t pendingNoteOffTime = 0;
    StrikeLedger::Serial pendingNoteOffTicket = noStrikeTicket;
    std::vector<ScheduledNoteOff> scheduledNoteOffs;
    bool releaseBufferActive = false;
    std::uint32_t releaseBufferStart = 0;
    bool stuckCheckRunning = false;
    std::uint32_t stuckCheckStart = 0;

    /** The scheduler's timer: started by the first key press, asleep while nothing is held,
        queued or due. */
    struct SchedulerTimer
    {
        bool started = false;
        bool asleep = false;
    };
    SchedulerTimer schedulerTimer;

    int latencyMs = 30;

    // Note hold
    bool noteHoldMode = false;
    int heldNote = -1;
    std::string heldNoteName;
    std::uint32_t heldNoteTime = 0;

    // Q-key hold
    bool qHoldActive = false;
    int qHoldNote = -1;
    std::string qHoldNoteName;
    std::uint32_t lastQPressTime = 0;

    // Settings
    bool midiActive = true;
    int velocity = 70;
    int expressionValue = 0;
    bool altoSaxMode = false;
    bool tenorSaxMode = false;
    bool bassRowMode = false;
    int keyTransposition = 0;

    // Held keys
    KeySet activeKeys;
    /** The last key-state change altered the held keys; a key press after one that did not is an
        auto-repeat of a key already held. */
    bool lastPollChangedKeys = false;
    int globalOctaveShift = 0;
    bool octaveShiftTracking = false;
    KeySet octaveShiftKeys;
    std::uint32_t lastKeyActivityTime = 0;
    KeySet lastRightHandKeys;

    // Key vocabulary and fingering table
    const KeyGroups& groups;
    FingeringTable fingeringTable;

    // Resolver
    bool dynamicWindowActive = false;
    std::uint32_t dynamicWindowStart = 0;
    std::vector<FingeringCandidate> fingeringCandidates;
    std::uint32_t lastRightHandOnlyTime = 0;
    std::uint32_t lastLeftHandOnlyTime = 0;
    bool rightToLeftTransitionActive = false;
    bool leftToRightTransitionActive = false;
    std::string handState = "none";
    KeySet previousLeftHandFingering;
    KeySet stableFingering;
    bool authenticFingering = false;

    // Note display
    std::uint32_t lastDisplayChangeTime = 0;
    std::string displayedNoteText;

    /** The one-shot repaints of the note display: one when a shown name's afterglow runs out, one
        when the idle hint falls due after the last key press. */
    struct DisplayRepaints
    {
        bool afterglowEndDone = false;
        std::optional<std::uint32_t> idleHintDoneForKeyTime; ///< lastKeyActivityTime it was done for
    };
    DisplayRepaints displayRepaints;

    //==============================================================================
    void log (const std::string& line) { logSink.writeLine (line); }
    std::uint32_t now() const { return clock.nowMs(); }

    /** True when note is the held note of a hold that is on. */
    bool isHeld (int note) const;
    /** True when note is held, or is the current note while keys are down: a hold that ends
        must not cut a note the player is still playing. */
    bool isStillPlayed (int note) const;

    /** Upkeep of trackedNotes, which holds each note at most once, in order of first note-on. */
    bool isTracked (int note) const;
    void trackNote (int note);   ///< appends the note unless it is already tracked
    void untrackNote (int note); ///< removes its (only) entry, if any

    /** Note-off / note-on on channel 1 straight to sendMidiMessage, without touching trackedNotes. */
    void sendDirectNoteOff (int note, int releaseVelocity);
    void sendDirectNoteOn (int note, int noteVelocity);

    /** currentNote = -1, currentNoteName empty, repaint. */
    void clearSoundingNote();

    // Each area keeps its step functions file-local (free functions taking Instrument&),
    // so this header lists only what other areas and the host call.

};

} // namespace quill
