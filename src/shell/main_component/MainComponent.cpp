// MainComponent's construction and destruction order, its controls, and the panel through which
// the instrument drives them. Drawing and layout live in MainComponentLayout.cpp, key input in
// input/, MIDI input in midi/.

#include "shell/main_component/MainComponent.h"

#include "shell/main_component/JuceClock.h"
#include "shell/app/EndOnDisplayLoss.h"
#include "core/breath/BreathLevelMailbox.h"
#include "shell/input/BreathInput.h"
#include "shell/input/KeyStatePoll.h"
#include "shell/input/XEventQueueWatch.h"
#include "jack/JackDeviceCatalogue.h"
#include "jack/JackMidiClient.h"
#include "core/midi/CombinedDeviceCatalogue.h"
#include "shell/midi/JuceMidiDevices.h"
#include "shell/midi/MidiDeviceWatch.h"
#include "shell/synth/SoundDevices.h"
#include "synth/SynthVoice.h"
#include "shell/ui/FingeringChartWindow.h"
#include "shell/ui/MidiDeviceDialog.h"
#include "shell/ui/PanelFonts.h"
#include "shell/ui/WindowFocus.h"

namespace
{
    struct ComboItem
    {
        const char* text;
        int id;
    };

    // The id is the latency in milliseconds.
    constexpr ComboItem latencyItems[] = {
        { "10ms", 10 }, { "15ms", 15 }, { "20ms", 20 }, { "25ms", 25 }, { "30ms", 30 },
        { "35ms", 35 }, { "40ms", 40 }, { "45ms", 45 }, { "50ms", 50 }
    };

    // The keys in order of their transposition, from concert pitch up.
    constexpr const char* keyItems[] = {
        "C (Concert)", "C# / Db", "D", "Eb (Alto Sax)", "E", "F",
        "F# / Gb", "G", "G# / Ab", "A", "Bb (Tenor Sax)", "B"
    };

    // A combo item's id is its transposition + 1 (id 0 means nothing is selected, which counts
    // as concert pitch).
    int keyItemIdFor (quill::Transposition transposition) { return transposition.semitones() + 1; }
    quill::Transposition transpositionForKeyItem (int id) { return quill::Transposition (id - 1); }

    void addItems (juce::ComboBox& box, const ComboItem* first, const ComboItem* last)
    {
        for (auto* item = first; item != last; ++item)
            box.addItem (item->text, item->id);
    }

    void configureToggle (juce::ToggleButton& toggle, const juce::String& text, bool on)
    {
        toggle.setButtonText (text);
        toggle.setToggleState (on, juce::dontSendNotification);
    }
}

//==============================================================================
MainComponent::MainComponent (const RunOptions& options)
    : runOptions (options),
      clock (std::make_unique<quill::JuceClock>()),
      logSink (options.quietLog),
      instrument (*clock, logSink, *this), // members start with their initial values
      juceCatalogue (std::make_unique<quill::JuceDeviceCatalogue> (*this)),
      jackClient (std::make_shared<quill::jack::JackMidiClient>()),
      jackCatalogue (std::make_unique<quill::jack::JackDeviceCatalogue> (jackClient)),
      deviceCatalogue (std::make_unique<quill::CombinedDeviceCatalogue> (*juceCatalogue, *jackCatalogue)),
      soundDevices (std::make_unique<quill::SoundDevices> (logSink, *juceCatalogue, *deviceCatalogue, jackClient, [this]
      {
          return quill::synth::voiceProgramFor (instrument.settings.transposition.isEbAlto(),
                                                 instrument.settings.transposition.isBbTenor());
      }, options.voice == RunOptions::Voice::modelled)),
      breathMailbox (instrument.breathPipeline().controllerMailbox()),
      breathInput (std::make_unique<quill::BreathInput> (instrument, logSink, jackClient,
          [this] (bool on) { soundDevices->setBreathResponse (on); },
          [this] { repaintBreathMeter(); }))
{
    // weakThis created the shared weak-reference master above, here on the message thread,
    // before any MIDI input can copy it on its own thread.
    jassert (weakThis.get() == this);

    // The JACK client opens when the devices are first listed; its input handler must be in
    // place before then. It runs on JACK's process thread and goes through the same hand-off
    // as JUCE's MIDI input.
    jackClient->setInputHandler ([target = weakThis, mailbox = breathMailbox] (const std::uint8_t* data, std::size_t size)
    {
        postControllerValues (target, mailbox, data, size);
    });
    // The own input port is heard whatever is connected to it (a controller patched in later).
    jackClient->hearOwnInputAlways();

    // scheduledNoteOffs and lastTriggerTimes are cleared by the instrument's constructor.

    PanelFonts::runFirstDiscoveryPass (logSink);
    PanelFonts::setUp (noteFont, hintFont, labelFont);

    setSize (600, 400);
    setVisible (true);

    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    addKeyListener (this);

    // The idle runtime state (output guard, activity time, both holds, the hold transition
    // guard, octave-shift tracking) was set by the instrument's constructor.

    setWantsKeyboardFocus (true);

    configureControls();

    // A map named on the command line plays from the start; the default map writes nothing here.
    if (runOptions.fingeringMap != nullptr)
        instrument.useFingeringMap (runOptions.fingeringMap);

    instrument.buildFingeringTableAndCheck();

    PanelFonts::runSecondDiscoveryPass (logSink);

    // Before the JACK client first opens: it installs the client's registration and shutdown news.
    deviceWatch = std::make_unique<quill::MidiDeviceWatch> (logSink, jackClient, [this]
    {
        instrument.devicesChanged (getDeviceCatalogue());
    });

    instrument.connectMidiDevicesAtStartup (getDeviceCatalogue());

    // Once the JACK client is open: the microphone's port is one of its ports.
    breathInput->setSource (runOptions.breathSource);

    // The key poll is one for the process; each run names its keys as its command line says.
    KeyStatePoll::setReading (runOptions.keyReading);

    if (runOptions.keyReading == KeyReading::position)
        logSink.writeLine (keyReadingLine (KeyReading::position));

    logSink.writeLine ("Press F1 for the fingering chart");

    // A held key repeats some 25 times a second, each repeat a key-state change and a press in
    // one pass of JUCE's X handler: one write to the log for both. While the chord is settled
    // (its next closing can only hold the note again) nothing a repeat writes is news, and its
    // lines wait for a later write.
    XEventQueueWatch::batchLogLinesPerPass (&logSink, [this] { return instrument.heldChordSettled(); });

    // Should the display go away, there is no window to close: the destructor's cleanup runs
    // from the X error handler before the process ends, and JACK's queue is drained first.
    EndOnDisplayLoss::setCleanup ([this]
    {
        schedulerTimer.stop();
        instrument.shutDown();
        // The connection broke inside an event's handling, whose batch of lines never ends.
        logSink.flush();
        jackClient->flush();
    });

    // The scheduler timer is not started here: the first key press starts it.
}

MainComponent::~MainComponent()
{
    XEventQueueWatch::batchLogLinesPerPass (nullptr);
    EndOnDisplayLoss::setCleanup ({});
    closeDeviceDialog();

    // A pedal value posted from the MIDI thread and delivered from here on finds nothing.
    masterReference.clear();
    deviceWatch.reset();

    // The microphone stops listening before the instrument it plays shuts down.
    breathInput.reset();
    breathMeterTimer.stop();

    stopTimer();

    latencyCombo.setLookAndFeel (nullptr);
    keyCombo.setLookAndFeel (nullptr);

    // Verbose cleanup and its line, then the input stopped and closed, the second output slot
    // emptied and the output closed last.
    instrument.shutDown();

    removeKeyListener (this);
}

quill::DeviceCatalogue& MainComponent::getDeviceCatalogue() noexcept
{
    return soundDevices->catalogue();
}

//==============================================================================
void MainComponent::repaintBreathMeter()
{
    // The meter shows only while breath play is on: when that changes, the layout does.
    if (breathMeterBounds.isEmpty() == (breathInput->source() != quill::BreathSource::off))
    {
        resized();
        juce::Component::repaint();
        return;
    }

    if (breathMeterBounds.isEmpty())
        return;

    const auto now = juce::Time::getMillisecondCounter();

    // The text beside the meter changes seldom (the source, a microphone lost): at once.
    if (auto description = breathInput->description(); description != shownBreathDescription)
    {
        shownBreathDescription = std::move (description);
        juce::Component::repaint (breathMeterBounds);
        breathMeterPacer.paintedWhole (now);
    }
    else if (breathMeterPacer.changed (now))
    {
        paintBreathBarNow();
    }

    followBreathMeterPacer (now);
}

juce::Rectangle<int> MainComponent::breathBarBounds() const
{
    return breathMeterBounds.withTrimmedLeft (breathLabelWidth).withWidth (breathBarWidth);
}

void MainComponent::paintBreathBarNow()
{
    if (breathMeterBounds.isEmpty())
        return;

    juce::Component::repaint (breathBarBounds());

    // Painted in this wake rather than on the window's next repaint tick, which would wake the
    // program again for it.
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

void MainComponent::breathMeterFrame()
{
    // The timer repeats until stopped: it is armed again below only when the pacer asks.
    const auto now = juce::Time::getMillisecondCounter();
    breathMeterTimer.stop();
    breathMeterTimerAt.reset();

    if (breathMeterPacer.timerFired (now))
        paintBreathBarNow();

    followBreathMeterPacer (now);
}

void MainComponent::followBreathMeterPacer (juce::uint32 now)
{
    const auto due = breathMeterPacer.timerTime();

    if (due == breathMeterTimerAt)
        return;

    breathMeterTimerAt = due;

    if (due)
        breathMeterTimer.start (juce::jmax (1, (int) (std::int32_t) (*due - now)));
    else
        breathMeterTimer.stop();
}

//==============================================================================
void MainComponent::configureControls()
{
    configureToggle (midiToggle, "on", true);
    midiToggle.onClick = [this] { instrument.onMidiToggleClicked (midiToggle.getToggleState()); };
    addAndMakeVisible (midiToggle);

    configureToggle (holdToggle, "hold", false);
    holdToggle.onClick = [this] { instrument.onHoldToggleClicked (holdToggle.getToggleState()); };
    addAndMakeVisible (holdToggle);

    instrument.logHandsIndependentMode();

    velocitySlider.onValueChange = [this] { instrument.onVelocityChanged (velocitySlider.getValue()); };
    configureSlider (velocitySlider, 1.0, 70.0);
    configureLabel (velocityLabel, "VELOCITY");

    expressionSlider.onValueChange = [this] { instrument.onExpressionChanged (expressionSlider.getValue()); };
    configureSlider (expressionSlider, 0.0, 0.0);
    configureLabel (expressionLabel, "EXPRESSION");

    configureLabel (latencyLabel, "LATENCY");
    addItems (latencyCombo, std::begin (latencyItems), std::end (latencyItems));
    latencyCombo.setSelectedId (30, juce::dontSendNotification);
    latencyCombo.setLookAndFeel (&dropdownLookAndFeel);
    latencyCombo.onChange = [this] { instrument.onLatencyChanged (latencyCombo.getSelectedId()); };
    addAndMakeVisible (latencyCombo);

    instrument.logAuthenticFingering();

    configureToggle (altoToggle, "Eb ALTO", false);
    altoToggle.onClick = [this] { instrument.onAltoToggleClicked (altoToggle.getToggleState()); };
    addAndMakeVisible (altoToggle);

    configureToggle (tenorToggle, "Bb TENOR", false);
    tenorToggle.onClick = [this] { instrument.onTenorToggleClicked (tenorToggle.getToggleState()); };
    addAndMakeVisible (tenorToggle);

    configureToggle (bassToggle, "bass", false);
    bassToggle.onClick = [this] { instrument.onBassToggleClicked (bassToggle.getToggleState()); };
    addAndMakeVisible (bassToggle);

    configureLabel (keyLabel, "KEY");
    for (int semitones = 0; semitones < (int) std::size (keyItems); ++semitones)
        keyCombo.addItem (keyItems[semitones], keyItemIdFor (quill::Transposition (semitones)));

    keyCombo.setSelectedId (keyItemIdFor (instrument.settings.transposition), juce::dontSendNotification);
    keyCombo.setLookAndFeel (&dropdownLookAndFeel);
    keyCombo.onChange = [this]
    {
        instrument.onKeyListChanged (transpositionForKeyItem (keyCombo.getSelectedId()), keyCombo.getText().toStdString());
    };
    addAndMakeVisible (keyCombo);

    setupMidiButton();
    setTooltips();

    keepKeyboardFocusOffControls();
}

void MainComponent::setTooltips()
{
    midiToggle.setTooltip ("MIDI on or off: while off, the keys send no notes");
    holdToggle.setTooltip ("Note hold: the last note goes on sounding after you let go of the keys "
                           "(Right arrow: on, Left arrow: off and release it). "
                           "Q holds the note that sounds now until the next Q");
    bassToggle.setTooltip ("Bass row: chords on the bottom letter row play an octave lower "
                           "(Down arrow: on, Up arrow: off)");
    velocitySlider.setTooltip ("Velocity: how hard every note is struck (1 to 127)");
    expressionSlider.setTooltip ("Expression: controller 11 sent with the notes (0 to 127); "
                                 "an expression pedal on the MIDI input moves it");
    latencyCombo.setTooltip ("Latency: how long a fingering may take to settle before its note "
                             "sounds; longer forgives uneven fingers, shorter answers sooner");
    keyCombo.setTooltip ("Key: transposes every note (8: Eb alto, 9: Bb tenor, 0: back to concert C). "
                         "1, 2, 3: octave down, middle, up. F1: fingering chart");
    altoToggle.setTooltip ("Eb alto transposition (8; 0 resets)");
    tenorToggle.setTooltip ("Bb tenor transposition (9; 0 resets)");
    ioButton.setTooltip (juce::String (MidiDeviceDialog::title)
                         + ": where the notes go (MIDI output), the expression pedal or breath controller "
                           "(MIDI input), and the breath");
}

void MainComponent::keepKeyboardFocusOffControls()
{
    // The keys play the instrument, so a click on a control must leave the keyboard focus here:
    // a control holding it would swallow the playing keys, and the main component would take
    // the click for a loss of the window's focus.
    for (auto* control : getChildren())
    {
        control->setWantsKeyboardFocus (false);
        control->setMouseClickGrabsKeyboardFocus (false);
    }

    // A slider's value box is edited on a double click only. While its editor is open it has the
    // keys; Return, Escape or a click elsewhere closes it and the keys play again.
    for (auto* slider : { &velocitySlider, &expressionSlider })
    {
        for (auto* child : slider->getChildren())
        {
            if (auto* valueBox = dynamic_cast<juce::Label*> (child))
            {
                valueBox->setEditable (false, true, false);
                valueBox->setMouseClickGrabsKeyboardFocus (false);
                valueBox->onEditorHide = [this] { takeKeysBack(); };
            }
        }
    }
}

void MainComponent::takeKeysBack()
{
    // A moment later, once the control or window that had the keys is gone and the window
    // system has settled where its focus went.
    juce::Timer::callAfterDelay (100, [target = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (auto* component = target.getComponent(); component != nullptr && component->isShowing())
        {
            // JUCE's own request for the window system's focus carries the window's last user
            // time, which the server ignores once the dialog took the focus later; this one
            // asks with the current time.
            WindowFocus::takeBack (*component);
            component->grabKeyboardFocus();
        }
    });
}

void MainComponent::configureSlider (juce::Slider& slider, double minimum, double value)
{
    slider.setRange (minimum, 127.0, 1.0);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 45, 20);
    slider.setColour (juce::Slider::backgroundColourId, sliderBackgroundColour);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    slider.setColour (juce::Slider::trackColourId, trackColour);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    // The default (asynchronous) notification: a start value that differs from the slider's
    // own reports itself once the message loop runs, as a user's move would.
    slider.setValue (value);
    addAndMakeVisible (slider);
}

void MainComponent::configureLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (labelFont);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
}

void MainComponent::setupMidiButton()
{
    ioButton.setButtonText ("I/O");
    ioButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff6482a0));
    // The hover fill is the button-on colour brightened; left at the look and feel's near-black
    // default, hovering would darken the button instead of lighting it.
    ioButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff6482a0));
    ioButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    ioButton.onClick = [this] { showMidiDeviceSelector(); };
    addAndMakeVisible (ioButton);
}

//==============================================================================
void MainComponent::focusGained (FocusChangeType)
{
    keyboardFocusInWindow = true;
    instrument.focusGained();
}

void MainComponent::focusLost (FocusChangeType)
{
    keyboardFocusMoved();
}

void MainComponent::focusOfChildComponentChanged (FocusChangeType)
{
    keyboardFocusMoved();
}

void MainComponent::keyboardFocusMoved()
{
    // The focus moving to one of this window's own controls (a value box being edited) is no
    // loss: the notes go on. Only when it leaves the window do the instrument's cleanups run.
    const bool inWindow = hasKeyboardFocus (true);

    if (keyboardFocusInWindow && ! inWindow)
        instrument.focusLost();

    keyboardFocusInWindow = inWindow;
}

//==============================================================================
// quill::Panel

void MainComponent::repaint()
{
    juce::Component::repaint();
}

void MainComponent::startTimer (int intervalMs)
{
    // From the instrument's own reading: during a key event that is the moment the event came.
    schedulerTimer.start (intervalMs, clock->nowMs());
}

void MainComponent::stopTimer()
{
    schedulerTimer.stop();
}

juce::ToggleButton& MainComponent::toggleFor (quill::Toggle toggle) noexcept
{
    switch (toggle)
    {
        case quill::Toggle::midi:  return midiToggle;
        case quill::Toggle::hold:  return holdToggle;
        case quill::Toggle::alto:  return altoToggle;
        case quill::Toggle::tenor: return tenorToggle;
        case quill::Toggle::bass:  return bassToggle;
    }

    jassertfalse;
    return midiToggle;
}

void MainComponent::setToggleState (quill::Toggle toggle, bool on)
{
    toggleFor (toggle).setToggleState (on, juce::dontSendNotification);
}

void MainComponent::setToggleText (quill::Toggle toggle, const std::string& text)
{
    toggleFor (toggle).setButtonText (juce::String (text));
}

void MainComponent::showTransposition (quill::Transposition transposition)
{
    keyCombo.setSelectedId (keyItemIdFor (transposition), juce::dontSendNotification);
}

void MainComponent::setExpressionSliderValueNotifying (int value)
{
    // A slider reports a change with notification asynchronously, through its value callback.
    expressionSlider.setValue ((double) value, juce::sendNotification);
}

void MainComponent::pauseMessageThread (int milliseconds)
{
    juce::Thread::sleep (milliseconds);
}

void MainComponent::requestQuit()
{
    if (auto* application = juce::JUCEApplication::getInstance())
        application->systemRequestedQuit();
}
