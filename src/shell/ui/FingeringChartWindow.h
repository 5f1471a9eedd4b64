#pragma once

#include "core/Instrument.h"
#include "core/fingering/FingeringChart.h"
#include "shell/input/KeyPositions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** The fingering chart: a live view of the keyboard, with the keys the key poll reports down lit
    and the note the instrument plays, above a reference of every playable note with the
    fingerings that play it. It only reads the instrument; it never changes it. */
class FingeringChartView final : public juce::Component,
                                 private juce::Timer
{
public:
    /** The key codes that are down now (the key-state poll). */
    using KeyPoll = std::function<std::vector<int>()>;

    /** layoutRows: the key names of the letter and digit block by rows, as the keyboard's active
        layout gives them, with the space bar alone in a fifth row; empty for a QWERTY layout.
        With the keys read by position, the keys are the instrument's QWERTY names in their
        places, and layoutRows gives what each one carries on the player's layout: the chart
        shows those characters (a key's name where its label is empty). */
    FingeringChartView (const quill::Instrument& instrument, KeyPoll keyPoll,
                        std::vector<std::vector<std::string>> layoutRows,
                        KeyReading reading = KeyReading::character);
    ~FingeringChartView() override;

    /** Reads the key poll and the instrument, and repaints when what the live view shows has
        changed. A timer calls it while the view is on screen. */
    void refresh();

    /** What the live view shows now. */
    const quill::KeySet& litKeys() const noexcept { return live.downKeys; }
    const juce::String& liveNoteText() const noexcept { return live.noteText; }
    /** The state chips that are on ("Eb ALTO +3", "OCTAVE +1", "BASS ROW", "HOLD g#3", ...). */
    juce::StringArray activeStates() const;

    /** Where the live view draws a key, in this component's coordinates; empty when the layout
        has no such key. */
    juce::Rectangle<int> liveKeyBounds (const std::string& keyName) const;

    /** The scrolling list of notes (its size holds every row). */
    juce::Component& referenceList() noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    /** The live keyboard reads the keys every 30 ms while the chart shows, and not at all while
        it does not (its window hidden). */
    void followKeys (bool shouldFollow);
    bool isFollowingKeys() const noexcept { return isTimerRunning(); }

    void mouseDown (const juce::MouseEvent& event) override;

    /** Runs on a mouse press anywhere in the view. */
    std::function<void()> onClick;

    static constexpr int preferredWidth = 560;
    static constexpr int liveViewHeight = 372;

    struct KeySlot
    {
        std::string name;
        juce::Rectangle<float> bounds; ///< in key units: one key is 1 by 1
        std::string label {};          ///< what the key shows when it differs from its name

        const std::string& shown() const noexcept { return label.empty() ? name : label; }
    };

    /** What the chart writes for a key name: the label of the key of that name, or the name. */
    std::string labelFor (const std::string& keyName) const;

    /** A fingering as the chart captions it: its keys in keyboard order, as the keys show them. */
    std::string captionFor (const quill::KeySet& keys) const;

private:
    struct StateChip
    {
        juce::String text;
        bool on = false;
        bool operator== (const StateChip& other) const { return text == other.text && on == other.on; }
    };

    struct LiveState
    {
        quill::KeySet downKeys;
        juce::String noteText;
        std::vector<StateChip> chips;
        bool operator== (const LiveState& other) const
        {
            return downKeys == other.downKeys && noteText == other.noteText && chips == other.chips;
        }
    };

    class ReferenceList;

    void timerCallback() override { refresh(); }
    LiveState readLiveState() const;
    juce::Rectangle<float> keyboardArea() const;
    void paintLiveKeyboard (juce::Graphics& g) const;

    const quill::Instrument& instrument;
    KeyPoll keyPoll;
    std::vector<KeySlot> slots;
    LiveState live;
    std::unique_ptr<ReferenceList> list;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FingeringChartView)
};

/** The window that holds the chart: non-modal, and never the one that takes the keys. */
class FingeringChartWindow final : public juce::DocumentWindow
{
public:
    /** onFocused runs when a click into the window has given it the window system's focus, and
        when its close button has hidden it, so that the caller can hand the focus back to the
        instrument's window. */
    FingeringChartWindow (const quill::Instrument& instrument, FingeringChartView::KeyPoll keyPoll,
                          std::vector<std::vector<std::string>> layoutRows,
                          std::function<void()> onFocused, KeyReading reading = KeyReading::character);
    ~FingeringChartWindow() override;

    /** Where the chart and its owner window go so that the chart covers none of the owner:
        the owner stays and the chart goes to its right, else to its left; when neither side has
        room, the owner moves along the screen so that both fit side by side; on a screen too
        narrow for both, the chart goes below the owner, else above it, shortened to the room
        there (to no less than its live keyboard); only when none of these fit does it lie over
        the owner, at the screen's right edge. */
    struct Placement
    {
        juce::Rectangle<int> chart, owner;
    };

    static Placement placeBeside (juce::Rectangle<int> owner, juce::Rectangle<int> screen, int chartWidth);

    /** The gap between the chart and its owner, room for the window manager's frames. */
    static constexpr int gap = 12;

    /** Shows the window as placeBeside puts it, on the display of the given area, and returns
        where the owner must go (its bounds unchanged when it stays). */
    juce::Rectangle<int> showBeside (juce::Rectangle<int> ownerScreenBounds);

    FingeringChartView& getView() noexcept { return view; }

    void closeButtonPressed() override;
    void visibilityChanged() override;
    int getDesktopWindowStyleFlags() const override;

private:
    FingeringChartView view;
    std::function<void()> onFocused;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FingeringChartWindow)
};
