#pragma once

#include "core/Instrument.h"
#include "shell/app/RunOptions.h"
#include "shell/main_component/MessageThreadTimer.h"
#include "shell/ui/HoverTooltip.h"
#include "shell/ui/MinimalToggle.h"
#include "shell/ui/NoArrowKeysComboBox.h"
#include "shell/ui/RepaintPacer.h"
#include "shell/ui/WhiteDropdownLookAndFeel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class FingeringChartWindow;

namespace quill
{
class BreathInput;
class BreathLevelMailbox;
class CombinedDeviceCatalogue;
class JuceDeviceCatalogue;
class MidiDeviceWatch;
class JuceClock;
class SoundDevices;

namespace jack
{
class JackDeviceCatalogue;
class JackMidiClient;
}
}

/** The window's one content component. It owns the instrument and every control, forwards key
    events, timer ticks, focus changes and control callbacks to the instrument, and is the panel
    through which the instrument repaints, switches controls and drives its timer. */
class MainComponent final : public juce::Component,
                            public juce::KeyListener,
                            public juce::MidiInputCallback,
                            private quill::Panel
{
public:
    /** Builds the instrument and the panel; the options say how this run was started (the
        shell tests make it with the defaults). */
    explicit MainComponent (const RunOptions& options = {});
    ~MainComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;      // the component's own key handlers stay JUCE's
    using juce::Component::keyStateChanged;
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    void setupMidiButton();
    /** Opens the I/O dialog (MidiDeviceDialog) on this component's instrument and devices. */
    void showMidiDeviceSelector();
    /** The I/O dialog while it is open, or nullptr. */
    juce::DialogWindow* getDeviceDialog() const noexcept { return deviceDialog.getComponent(); }

    /** Gives the keyboard focus back to the main component once the control or window that
        had it is done (a value box editor closed, the device dialog or the chart gone): a moment
        later, the window system's focus to this window and JUCE's to this component. */
    void takeKeysBack();

    /** The settings button: a rounded "I/O" button. */
    class IOButton final : public juce::TextButton
    {
    public:
        IOButton() : juce::TextButton ("I/O") {}
        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    quill::Instrument& getInstrument() noexcept { return instrument; }
    const RunOptions& getRunOptions() const noexcept { return runOptions; }
    HoverTooltip& getHoverTooltip() noexcept { return hoverTooltip; }

    /** The scheduler's timer, as the instrument last set it (0 when stopped). */
    bool isTimerRunning() const noexcept { return schedulerTimer.isRunning(); }
    int getTimerInterval() const noexcept { return schedulerTimer.getInterval(); }

    /** Opens the fingering chart beside the window, or closes it (the F1 key). */
    void toggleFingeringChart();
    /** The fingering chart window while it exists (its close button only hides it), or nullptr. */
    FingeringChartWindow* getFingeringChart() const noexcept;

    /** Every MIDI device the instrument can use: the operating system's (through JUCE) first,
        then the JACK ports of other clients when a JACK server runs, then the built-in
        synthesizer. Every opened output also feeds the program's own MIDI port. */
    quill::DeviceCatalogue& getDeviceCatalogue() noexcept;

    /** Where the breath comes from (the command line's choice, or the I/O dialog's). */
    quill::BreathInput& getBreathInput() noexcept { return *breathInput; }

    /** Where the panel draws the breath meter and its source (empty while breath play is off). */
    juce::Rectangle<int> getBreathMeterBounds() const noexcept { return breathMeterBounds; }

private:
    //==============================================================================
    // quill::Panel
    void repaint() override;
    void startTimer (int intervalMs) override;
    void stopTimer() override;
    void setToggleState (quill::Toggle toggle, bool on) override;
    void setToggleText (quill::Toggle toggle, const std::string& text) override;
    void showTransposition (quill::Transposition transposition) override;
    void setExpressionSliderValueNotifying (int value) override;
    void pauseMessageThread (int milliseconds) override;
    void requestQuit() override;

    juce::ToggleButton& toggleFor (quill::Toggle toggle) noexcept;

    /** The one hand-off of a MIDI input message from a MIDI thread (JUCE's or JACK's process
        thread) to the message thread. It reads only the given bytes. A pedal's controller 11
        value is posted with a weak reference, so a value delivered after the component has gone
        does nothing. A breath controller's controller 2 goes through the breath pipeline's
        mailbox, which keeps the newest value and posts only when the message thread has none
        waiting: a controller sending hundreds a second wakes the message thread only as often as
        it can take them. */
    static void postControllerValues (const juce::WeakReference<MainComponent>& target,
                                      const std::shared_ptr<quill::BreathLevelMailbox>& breathMailbox,
                                      const std::uint8_t* data, std::size_t size);

    /** What the panel shows of the breath changed (its level, its source, breath play on or off).
        A change of layout or of the text beside the meter repaints at once; the level's bar
        alone at most once a frame (a breath controller changes the level some 200 times a
        second), the last change always shown. */
    void repaintBreathMeter();
    void breathMeterFrame();
    /** The meter's bar, the part of breathMeterBounds a change of level repaints. */
    juce::Rectangle<int> breathBarBounds() const;
    void paintBreathBarNow();
    /** Arms or stops the meter's timer as its pacer says. */
    void followBreathMeterPacer (juce::uint32 now);
    void paintBreathMeter (juce::Graphics& g);

    void configureControls();
    void setTooltips();
    void closeDeviceDialog();
    void keepKeyboardFocusOffControls();
    /** Runs the instrument's focus-loss cleanup when the keyboard focus has left this window. */
    void keyboardFocusMoved();
    void configureSlider (juce::Slider& slider, double minimum, double value);
    void configureLabel (juce::Label& label, const juce::String& text);

    //==============================================================================
    // Declared first, so every member after it can be built from it: runOptions.quietLog makes
    // the log sink quiet, and the instrument then leaves its per-event lines out.
    const RunOptions runOptions;
    std::unique_ptr<quill::JuceClock> clock;
    quill::StdoutLogSink logSink;
    quill::Instrument instrument;
    MessageThreadTimer schedulerTimer { [this] { instrument.timerCallback(); } };
    std::unique_ptr<quill::JuceDeviceCatalogue> juceCatalogue;
    std::shared_ptr<quill::jack::JackMidiClient> jackClient; // shared with the JACK ports it opens
    std::unique_ptr<quill::jack::JackDeviceCatalogue> jackCatalogue;
    std::unique_ptr<quill::CombinedDeviceCatalogue> deviceCatalogue;
    std::unique_ptr<quill::SoundDevices> soundDevices;
    /** The breath pipeline's controller mailbox: written by the MIDI threads, read by the
        pipeline; shared with the hand-offs in flight. */
    const std::shared_ptr<quill::BreathLevelMailbox> breathMailbox;
    std::unique_ptr<quill::BreathInput> breathInput;

    // Controls
    MinimalToggle midiToggle, holdToggle;
    juce::Slider velocitySlider;
    juce::Label velocityLabel;
    juce::Slider expressionSlider;
    juce::Label expressionLabel;
    NoArrowKeysComboBox latencyCombo;
    juce::Label latencyLabel;
    juce::ToggleButton altoToggle, tenorToggle;
    MinimalToggle bassToggle;
    NoArrowKeysComboBox keyCombo;
    juce::Label keyLabel;
    IOButton ioButton;
    HoverTooltip hoverTooltip { *this }; // shows the controls' tooltips

    WhiteDropdownLookAndFeel dropdownLookAndFeel;

    // Appearance
    const juce::Colour backgroundColour { 0xff6f91ac };
    const juce::Colour textColour { 0xffffffff };
    const juce::Colour trackColour { 0xff9bb3ca };
    const juce::Colour sliderBackgroundColour { 0xffa6b9cb };
    juce::Font noteFont, hintFont, labelFont;
    const int margin = 15;
    juce::Rectangle<int> breathMeterBounds;
    static constexpr int breathLabelWidth = 62;
    static constexpr int breathBarWidth = 90;
    /** The breath meter's bar repaints at most once a frame (100 ms: each paint wakes JUCE's
        timer thread and the X server) while the level changes; 20 ms after a frame's end, some
        thinning gaps, the timer paints a change no later one has. */
    RepaintPacer breathMeterPacer { 100, 20 };
    MessageThreadTimer breathMeterTimer { [this] { breathMeterFrame(); } };
    std::optional<juce::uint32> breathMeterTimerAt;
    /** The text beside the meter as last repainted. */
    std::string shownBreathDescription;

    /** F1 went down and has not come up: its auto-repeats do not toggle the chart again. */
    bool f1Held = false;

    /** When the key-down whose key press JUCE delivers next reached the window. */
    std::optional<juce::uint32> keyDownArrivedAt;

    /** The keyboard focus is on this component or one of its children. */
    bool keyboardFocusInWindow = false;

    /** Cleared when the component goes, so a late expression-pedal closure does nothing. */
    juce::WeakReference<MainComponent>::Master masterReference;
    friend class juce::WeakReference<MainComponent>;

    /** Made on the message thread during construction, so the MIDI threads only ever copy it
        (each pedal value is posted with a copy). */
    const juce::WeakReference<MainComponent> weakThis { this };

    /** The I/O dialog while it is open; it deletes itself when it closes. */
    juce::Component::SafePointer<juce::DialogWindow> deviceDialog;

    /** Tells the instrument when devices come and go; it goes first of all. */
    std::unique_ptr<quill::MidiDeviceWatch> deviceWatch;

    /** Made when F1 opens it; it reads the instrument, so it goes before the instrument does. */
    std::unique_ptr<FingeringChartWindow> fingeringChart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
