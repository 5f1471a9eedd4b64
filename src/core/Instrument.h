#pragma once

#include "core/Settings.h"
#include "core/breath/BreathPipeline.h"
#include "core/breath/BreathState.h"
#include "core/fingering/FingeringMap.h"
#include "core/fingering/KeyNames.h"
#include "core/fingering/MapFile.h"
#include "core/input/HeldKeys.h"
#include "core/input/KeyPoll.h"
#include "core/midi/MidiDevices.h"
#include "core/midi/ReasonGone.h"
#include "core/midi/NoteScheduler.h"
#include "core/midi/SoundingNotes.h"
#include "core/platform/Clock.h"
#include "core/platform/DeviceCatalogue.h"
#include "core/platform/LogSink.h"
#include "core/platform/MidiPort.h"
#include "core/platform/Panel.h"
#include "core/resolver/ResolverState.h"
#include "core/ui/ControlIntents.h"
#include "core/ui/DisplayState.h"
#include "core/ui/NoteDisplay.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill
{

/** The instrument: every piece of playing state, and every rule that turns key events, timer
    ticks and control changes into MIDI messages. It runs on one thread (the host's message
    thread) and sees the world only through the clock, the log, the panel and the MIDI ports. */
class Instrument : private BreathReceiver
{
public:
    Instrument (Clock& clock, LogSink& log, Panel& panel);
    ~Instrument();

    Instrument (const Instrument&) = delete;
    Instrument& operator= (const Instrument&) = delete;

    //==============================================================================
    // Construction steps, each run once by the host while it builds its window, in its own order.
    void logHandsIndependentMode();     ///< the four "hands-independent fingering" lines
    void logAuthenticFingering();       ///< "Authentic Fingering: OFF"
    void buildFingeringTableAndCheck(); ///< fills fingeringTable from the map; the default map writes the two STARTUP lines

    /** The fingering map the instrument plays (the default map until another is chosen). */
    const fingering::FingeringMap& fingeringMap() const { return *mapState; }
    /** Plays another map from now on: what sounds ends first (a held chord means nothing under
        the new map), then its key groups and table take over. */
    void useFingeringMap (fingering::MapHandle map);
    /** Reads a map file's bytes (fileName names it in messages) and plays it. A file refused
        changes nothing: the map that played keeps playing, and the error is returned (and
        logged). */
    std::optional<fingering::MapError> useFingeringMapFile (std::string_view bytes, const std::string& fileName);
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
    /** True when the next closing of the fingering window can only hold the note that sounds:
        nothing anyone hears, so the scheduler need not wake for it. */
    bool heldChordSettled() const;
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
    /** Runs the quiet ticks the timer slept through whose time has come, each at its own time.
        Every entry from the host calls it first, so that an event finds the state every earlier
        tick would have left. */
    void runQuietTicksDue();
    /** After an event: when the timer sleeps through quiet ticks and the event has made one of
        them one that may be heard, the timer wakes for it instead. */
    void reviewQuietSleep();
    /** Brackets an entry from the host: the owed ticks first, the sleep reviewed last. */
    struct HostEntry
    {
        explicit HostEntry (Instrument& i) : in (i) { in.runQuietTicksDue(); }
        ~HostEntry() { in.reviewQuietSleep(); }
        HostEntry (const HostEntry&) = delete;
        HostEntry& operator= (const HostEntry&) = delete;
        Instrument& in;
    };
    static int checkIntervalFor (int latency);
    static int offDelayFor (int latency);

    // Output path
    /** Every message to the output goes this way, so that the sounding notes see it. */
    void sendMidiMessage (const MidiMessage& message) { soundingState.send (message); }
    bool sendNoteOn (int note, int velocity);
    /** The queued note-on's strike: the duplicate guard measures the gap up to when the note was
        due (a tick the machine delivered late does not lengthen it), and with the latency the note
        was queued under when that asks for the longer gap. */
    bool sendQueuedNoteOn (int note, int velocity, std::uint32_t dueTime, int queuedUnderLatency);
    static std::uint32_t duplicateGapFor (int latency);
    void sendNoteOff (int note);
    void performMidiCleanup (bool verbose);
    /** Ends everything that sounds, for a reason (see SilenceReason), through the output path. */
    void silenceEverything (SilenceReason reason);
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
    bool hasOpenOutput() const { return devices.output() != nullptr; }
    bool hasOpenInput() const { return devices.input() != nullptr; }
    std::string openOutputIdentifier() const;
    std::string openInputIdentifier() const;
    bool secondOutputSlotIsEmpty() const { return devices.secondOutputSlot() == nullptr; }
    /** The host's device lists changed (or may have: a server came or went). The open output or
        input whose device has gone is closed and logged as lost, and what sounded on the output
        is treated as ended; a lost device listed again under its name is reopened and logged as
        back. Only the device opened last on each side is ever reopened. Message thread only. */
    void devicesChanged (DeviceCatalogue& catalogue);

    /** Message-thread side of the expression pedal: moves the expression slider and logs. */
    void onExpressionPedalValue (int value);

    //==============================================================================
    // Breath play. Message thread only; with the source off every call but setBreathSource does
    // nothing.
    /** Chooses where the breath comes from. A note breath was sounding ends (unless a hold keeps
        it); a fingering held across the change sounds nothing until its keys are let go. */
    void setBreathSource (BreathSource source);
    /** The breath level, 0..127, each time it changes (a breath controller's CC2, or the
        microphone follower's level). */
    void breathChanged (int level) override;
    /** The breath source went away (controller unplugged, microphone gone): the breath counts as
        stopped and nothing sounds until it comes back. The source setting stays as it is. */
    void breathSourceLost() override;
    /** Where the sources feed the breath: de-duplicated and thinned there, then given to
        breathChanged on this instrument's timer. */
    BreathPipeline& breathPipeline() { return breathPipelineState; }

    //==============================================================================
    // Control callbacks (the host's controls forward here)
    void onMidiToggleClicked (bool on);
    void onHoldToggleClicked (bool on);
    /** Switches the note hold on or off; off, its note ends unless the keys held still play it. */
    void setNoteHold (bool on, HoldControl from);
    /** On: the Q hold keeps the current note (there must be one). Off: its note ends unless the
        keys held or the note hold still keep it. */
    void setQHold (bool on);
    void onVelocityChanged (double sliderValue);
    void onExpressionChanged (double sliderValue);
    void onLatencyChanged (int selectedId);
    void onAltoToggleClicked (bool on);
    void onTenorToggleClicked (bool on);
    void onBassToggleClicked (bool on);
    /** The player chose a key in the key list (the host maps its items to transpositions). */
    void onKeyListChanged (Transposition chosen, const std::string& displayedText);

    /** The intents the keys and the controls share. Sets the transposition as the given control
        does (keyListText: the item the key list shows, for its line). */
    void setTransposition (Transposition to, TranspositionControl from, const std::string& keyListText = {});
    void setBassRow (bool on, BassRowControl from);

    //==============================================================================
    // Note display (read by the host's paint)
    /** Decides what the note display shows now, recording and logging a change of name. */
    NoteDisplay updateNoteDisplay();
    /** Asks for the repaints that time alone makes due: the end of a name's afterglow and the
        idle hint, once each. */
    void refreshNoteDisplay();
    /** The small line that says where the sound goes: the open output's name, or the way to
        choose one. Logs the text when it differs from the one shown last. */
    std::string updateOutputLine();
    static constexpr const char* noOutputText = ui::noOutputText;
    /** When time alone next changes what the note display shows, if it will. */
    std::optional<std::uint32_t> nextNoteDisplayChange() const;

    //==============================================================================
    // The host's clock, log and panel.
    Clock& clock;
    LogSink& logSink;

private:
    // Built before panel: the instrument times through it (it shares the host's timer).
    BreathPipeline breathPipelineState;

public:
    Panel& panel;

    /** The player's settings: plain values (tests may set them directly to reach a situation). */
    Settings settings;

private:
    // Each part of the state has one owner, changed only through its named operations: by the
    // instrument's own files (see InstrumentParts.h), which hand the owners to the areas' rules.
    friend struct InstrumentParts;

    MidiDevices devicesState;
    HeldKeys heldKeysState;
    ResolverState resolverState;
    NoteScheduler schedulerState;
    SoundingNotes soundingState;
    DisplayState displayState;
    BreathState breathState;

public:
    // Read-only views of the owners, for the host and for tests.
    const MidiDevices& devices = devicesState;
    const HeldKeys& heldKeys = heldKeysState;
    const ResolverState& resolver = resolverState;
    const NoteScheduler& scheduler = schedulerState;
    const SoundingNotes& sounding = soundingState;
    const DisplayState& display = displayState;
    const BreathState& breath = breathState;

private:
    // The map that plays, and the key groups and table the resolver reads, copied from it when
    // it is chosen (tests may edit the table through own::fingeringTable).
    fingering::MapHandle mapState;
    KeyGroups groupsState;

public:
    // Key vocabulary and fingering table
    const KeyGroups& groups = groupsState;

private:
    FingeringTable fingeringTableState;
    Log lines { logSink };

public:
    const FingeringTable& fingeringTable = fingeringTableState;

    //==============================================================================
    /** A per-event diagnostic line, built from its parts only when the log wants it (a quiet
        log does not). */
    template <typename... Parts>
    void log (const Parts&... parts)
    {
        lines.write (parts...);
    }
    /** A line every log keeps: start-up, devices, warnings and errors. */
    void notice (const std::string& text) { logSink.writeLine (text); }
    /** The counter's reading; while a quiet tick runs late, that tick's own time. */
    std::uint32_t now() const { return scheduler.quietTickTime().value_or (clock.nowMs()); }

    /** What sounds the current note now, besides the holds: the keys while they are down or,
        under breath play, the breath while keys are down and it sounds. */
    PlayedBy playedBy() const;
    /** What the end of a note reads of the instrument at the time. */
    notes::Playing playing() const { return { playedBy(), settings.midiActive }; }
    /** Why note sounds now: what plays it when it is the current note (see playedBy); the note
        hold; the Q hold. */
    NoteReasons reasonsFor (int note) const { return sounding.reasonsFor (note, playedBy()); }
    /** True when note is the held note of a hold that is on. */
    bool isHeld (int note) const { return sounding.isHeld (note); }

    /** No current note, no name, and a repaint. */
    void clearSoundingNote();
    /** The current note stops at once for a change of pitch: its note-off (with this release
        velocity) goes out, nothing is current, and a note-on still queued for it is dropped, since
        it would sound at the old pitch after the release with nothing left to end it. The held
        fingering is resolved afresh at the new pitch. Returns the note stopped. */
    int stopCurrentNote (int releaseVelocity);

    // The members are defined in core/instrument/, a file per kind of entry point (keys, chords,
    // the timer, the output, the holds, the breath, the controls, the devices, the display, the
    // maps); each keeps its steps file-local, so this header lists only what the host and the
    // instrument's own files call.
};

} // namespace quill
