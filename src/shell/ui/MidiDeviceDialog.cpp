#include "shell/ui/MidiDeviceDialog.h"

#include "core/fingering/ShippedMaps.h"
#include "shell/app/MapChoice.h"
#include "shell/ui/WhiteDropdownLookAndFeel.h"

#include "synth/BuiltInSynthCatalogue.h"

#include <exception>
#include <iostream>
#include <optional>
#include <utility>

namespace MidiDeviceDialog
{

std::vector<Item> itemsFor (const std::vector<quill::MidiDeviceInfo>& devices, const juce::String& noneText)
{
    std::vector<Item> items { { 1, noneText } };

    for (size_t i = 0; i < devices.size(); ++i)
    {
        const auto position = (int) i;
        // The sampled built-in voice keeps its device name everywhere else (the log, the panel);
        // here, beside the modelled one, it says which voice it is.
        const juce::String name (devices[i].identifier == quill::synth::BuiltInSynthCatalogue::deviceIdentifier
                                     ? quill::synth::BuiltInSynthCatalogue::sampledVoiceLabel
                                     : devices[i].name.c_str());
        items.push_back ({ position + 2, name.isNotEmpty() ? name : "Device " + juce::String (position + 1) });
    }

    return items;
}

std::vector<Selection> selectionsFor (const std::vector<quill::MidiDeviceInfo>& devices,
                                      bool ownerHasOpenDevice, const std::string& openIdentifier)
{
    std::vector<Selection> selections;

    for (size_t i = 0; i < devices.size(); ++i)
    {
        const auto& device = devices[i];
        const bool isOpenDevice = ownerHasOpenDevice && device.identifier == openIdentifier;
        const bool isIacWhileOpen = ownerHasOpenDevice && juce::String (device.name).contains ("IAC");

        if (isOpenDevice || isIacWhileOpen)
            selections.push_back ({ (int) i + 2, juce::String (device.name) });
    }

    return selections;
}

void connectIacIfNoOutput (quill::Instrument& instrument, quill::DeviceCatalogue& catalogue,
                           const std::vector<quill::MidiDeviceInfo>& outputs)
{
    instrument.log ("Dialog: Checking if IAC Driver should be auto-selected in UI");

    if (instrument.hasOpenOutput())
    {
        instrument.log ("Dialog: MIDI output already connected");
        return;
    }

    instrument.log ("Dialog: No MIDI output connected, trying to auto-connect");

    if (outputs.empty())
        return;

    instrument.log ("Dialog: Searching for IAC Driver...");

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& device = outputs[i];
        instrument.log ("Dialog: Checking device " + std::to_string (i) + ": " + device.name);

        if (device.name.find ("IAC") == std::string::npos)
            continue;

        instrument.log ("Dialog: FOUND IAC DRIVER: " + device.name);

        try
        {
            if (instrument.connectIacOutput (catalogue, device.identifier))
            {
                instrument.log ("Dialog: SUCCESS! Connected to IAC Driver");
                return;
            }

            instrument.log ("Dialog: FAILED - device returned null");
        }
        catch (const std::exception& e)
        {
            instrument.log (std::string ("Dialog: EXCEPTION - ") + e.what());
        }
    }

    instrument.log ("Dialog: Could not find or connect to IAC Driver");
}

void applyChoices (quill::Instrument& instrument, quill::DeviceCatalogue& catalogue,
                   const std::vector<quill::MidiDeviceInfo>& outputs, int outputItemId,
                   const std::vector<quill::MidiDeviceInfo>& inputs, int inputItemId)
{
    const auto names = [] (const std::vector<quill::MidiDeviceInfo>& devices, int itemId)
    {
        return itemId > 1 && (size_t) (itemId - 2) < devices.size();
    };

    if (names (outputs, outputItemId))
    {
        try
        {
            instrument.replaceOutput (catalogue, outputs[(size_t) (outputItemId - 2)].identifier);

            if (instrument.hasOpenOutput())
                instrument.log ("Connected to MIDI output: " + std::to_string (outputItemId - 1));
        }
        catch (...)
        {
            instrument.log ("Failed to connect to MIDI output");
        }
    }

    if (names (inputs, inputItemId))
    {
        try
        {
            instrument.replaceInput (catalogue, inputs[(size_t) (inputItemId - 2)].identifier);

            if (instrument.hasOpenInput())
                instrument.log ("Connected to MIDI input: " + std::to_string (inputItemId - 1));
        }
        catch (...)
        {
            instrument.log ("Failed to connect to MIDI input");
        }
    }
}

std::vector<std::pair<quill::BreathSource, juce::String>> breathItems()
{
    return { { quill::BreathSource::off, "Off: the keys start and end the notes" },
             { quill::BreathSource::midi, "Breath controller (controller 2, MIDI input)" },
             { quill::BreathSource::mic, "Microphone" } };
}

std::vector<std::pair<KeyReading, juce::String>> keysItems()
{
    return { { KeyReading::character, "By character (as the layout types them)" },
             { KeyReading::position, "By position (as on a US keyboard)" } };
}

std::vector<Item> mapItems()
{
    std::vector<Item> items;
    int id = 0;

    for (const auto& shipped : quill::fingering::shippedMapIds())
    {
        ++id;

        if (const auto map = quill::fingering::shippedMap (shipped))
            items.push_back ({ id, juce::String::fromUTF8 (map->name.c_str()) });
    }

    items.push_back ({ openMapItemId, juce::String::fromUTF8 (openMapText) });
    return items;
}

Layout layoutFor (juce::Rectangle<int> bounds)
{
    Layout layout;
    auto area = bounds.reduced (12);

    layout.title = area.removeFromTop (30);
    area.removeFromTop (10);
    layout.outputLabel = area.removeFromTop (20);
    layout.outputCombo = area.removeFromTop (25);
    layout.outputNote = area.removeFromTop (18);
    area.removeFromTop (10);
    layout.inputLabel = area.removeFromTop (20);
    layout.inputCombo = area.removeFromTop (25);
    layout.inputNote = area.removeFromTop (18);
    area.removeFromTop (10);
    layout.breathLabel = area.removeFromTop (20);
    layout.breathCombo = area.removeFromTop (25);
    area.removeFromTop (5);
    auto sensitivityRow = area.removeFromTop (25);
    layout.sensitivityLabel = sensitivityRow.removeFromLeft (sensitivityRow.getWidth() / 2);
    layout.sensitivitySlider = sensitivityRow;
    layout.expressionToggle = area.removeFromTop (25);
    // Between the breath's switch and the buttons, a little air on either side.
    area.removeFromTop (2);
    auto keysRow = area.removeFromTop (25);
    layout.keysLabel = keysRow.removeFromLeft (keysRow.getWidth() / 4);
    layout.keysCombo = keysRow;
    area.removeFromTop (2);
    auto mapRow = area.removeFromTop (25);
    layout.mapLabel = mapRow.removeFromLeft (mapRow.getWidth() / 3);
    layout.mapCombo = mapRow;

    auto buttons = area.removeFromBottom (30);
    layout.cancelButton = buttons.removeFromLeft (buttons.getWidth() / 2).reduced (5, 0);
    layout.saveButton = buttons.reduced (5, 0);
    return layout;
}

} // namespace MidiDeviceDialog

namespace
{
    /** The dialog's content: an output and an input list, Save and Cancel. */
    class MidiDeviceSelector final : public juce::Component
    {
    public:
        MidiDeviceSelector (quill::Instrument& instrumentToChange, quill::DeviceCatalogue& deviceCatalogue,
                            MidiDeviceDialog::BreathChoice breathChoice, MidiDeviceDialog::KeysChoice keysChoice)
            : instrument (instrumentToChange), catalogue (deviceCatalogue), breath (std::move (breathChoice)),
              keys (std::move (keysChoice))
        {
            const juce::Colour lightGrey (0xffd3d3d3);
            dialogLookAndFeel.setColour (juce::ComboBox::backgroundColourId, juce::Colours::white);
            dialogLookAndFeel.setColour (juce::ComboBox::textColourId, juce::Colours::black);
            dialogLookAndFeel.setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
            dialogLookAndFeel.setColour (juce::ComboBox::outlineColourId, lightGrey);
            dialogLookAndFeel.setColour (juce::ComboBox::buttonColourId, juce::Colours::white);
            dialogLookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
            dialogLookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colours::black);
            dialogLookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, lightGrey);
            dialogLookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
            dialogLookAndFeel.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
            dialogLookAndFeel.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
            dialogLookAndFeel.setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
            dialogLookAndFeel.setColour (juce::TextButton::textColourOnId, juce::Colours::black);

            for (juce::Component* c : { (juce::Component*) &outputCombo, (juce::Component*) &inputCombo,
                                        (juce::Component*) &breathCombo, (juce::Component*) &keysCombo,
                                        (juce::Component*) &mapCombo,
                                        (juce::Component*) &saveButton, (juce::Component*) &cancelButton })
                c->setLookAndFeel (&dialogLookAndFeel);

            outputDevices = catalogue.listOutputs();
            inputDevices = catalogue.listInputs();

            MidiDeviceDialog::connectIacIfNoOutput (instrument, catalogue, outputDevices);

            configureLabel (titleLabel, MidiDeviceDialog::title, juce::Font (18.0f, juce::Font::bold));
            titleLabel.setJustificationType (juce::Justification::centred);

            configureLabel (outputLabel, "MIDI Output Device:", {});
            fillList (outputCombo, outputDevices, "No Output", instrument.hasOpenOutput(),
                      instrument.openOutputIdentifier(), "UI: Showing device as selected: ");
            configureLabel (outputNoteLabel, "(for playing notes)", juce::Font (12.0f, juce::Font::italic));

            configureLabel (inputLabel, "MIDI Input Device:", {});
            fillList (inputCombo, inputDevices, "No Input", instrument.hasOpenInput(),
                      instrument.openInputIdentifier(), "UI: Showing input device as selected: ");
            configureLabel (inputNoteLabel, "(for expression pedal)", juce::Font (12.0f, juce::Font::italic));

            configureLabel (breathLabel, "Breath:", {});
            for (const auto& [source, text] : MidiDeviceDialog::breathItems())
                breathCombo.addItem (text, breathItemId (source));
            breathCombo.setSelectedId (breathItemId (breath.source), juce::dontSendNotification);
            breathCombo.onChange = [this] { enableBreathControlsFor (chosenBreathSource()); };
            addAndMakeVisible (breathCombo);

            configureLabel (sensitivityLabel, "Microphone sensitivity:", juce::Font (12.0f));
            sensitivitySlider.setRange (0.0, 100.0, 1.0);
            sensitivitySlider.setValue (breath.sensitivity, juce::dontSendNotification);
            sensitivitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
            sensitivitySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 36, 20);
            sensitivitySlider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
            sensitivitySlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
            addAndMakeVisible (sensitivitySlider);

            expressionToggle.setButtonText ("Send the breath as expression (controller 11) too");
            expressionToggle.setToggleState (breath.alsoExpression, juce::dontSendNotification);
            expressionToggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
            expressionToggle.setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
            expressionToggle.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::white);
            addAndMakeVisible (expressionToggle);
            enableBreathControlsFor (breath.source);

            configureLabel (keysLabel, "Keys:", {});
            for (const auto& [reading, text] : MidiDeviceDialog::keysItems())
                keysCombo.addItem (text, keysItemId (reading));
            keysCombo.setSelectedId (keysItemId (keys.reading), juce::dontSendNotification);
            addAndMakeVisible (keysCombo);
            configureLabel (mapLabel, "Fingering map:", juce::Font (12.0f));
            fillMapList();
            mapCombo.onChange = [this] { mapChosen(); };
            addAndMakeVisible (mapCombo);

            saveButton.setButtonText ("Save");
            saveButton.onClick = [this] { save(); };
            addAndMakeVisible (saveButton);

            cancelButton.setButtonText ("Cancel");
            cancelButton.onClick = [this] { close (0); };
            addAndMakeVisible (cancelButton);

            setSize (MidiDeviceDialog::width, MidiDeviceDialog::height);
        }

        ~MidiDeviceSelector() override
        {
            for (juce::Component* c : { (juce::Component*) &outputCombo, (juce::Component*) &inputCombo,
                                        (juce::Component*) &breathCombo, (juce::Component*) &keysCombo,
                                        (juce::Component*) &mapCombo,
                                        (juce::Component*) &saveButton, (juce::Component*) &cancelButton })
                c->setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff6f91ac));
        }

        void resized() override
        {
            const auto layout = MidiDeviceDialog::layoutFor (getLocalBounds());
            titleLabel.setBounds (layout.title);
            outputLabel.setBounds (layout.outputLabel);
            outputCombo.setBounds (layout.outputCombo);
            outputNoteLabel.setBounds (layout.outputNote);
            inputLabel.setBounds (layout.inputLabel);
            inputCombo.setBounds (layout.inputCombo);
            inputNoteLabel.setBounds (layout.inputNote);
            breathLabel.setBounds (layout.breathLabel);
            breathCombo.setBounds (layout.breathCombo);
            sensitivityLabel.setBounds (layout.sensitivityLabel);
            sensitivitySlider.setBounds (layout.sensitivitySlider);
            expressionToggle.setBounds (layout.expressionToggle);
            keysLabel.setBounds (layout.keysLabel);
            keysCombo.setBounds (layout.keysCombo);
            mapLabel.setBounds (layout.mapLabel);
            mapCombo.setBounds (layout.mapCombo);
            cancelButton.setBounds (layout.cancelButton);
            saveButton.setBounds (layout.saveButton);
        }

    private:
        void configureLabel (juce::Label& label, const juce::String& text, std::optional<juce::Font> font)
        {
            label.setText (text, juce::dontSendNotification);
            label.setColour (juce::Label::textColourId, juce::Colours::white);

            if (font.has_value())
                label.setFont (*font);

            addAndMakeVisible (label);
        }

        void fillList (juce::ComboBox& list, const std::vector<quill::MidiDeviceInfo>& devices,
                       const juce::String& noneText, bool hasOpenDevice, const std::string& openIdentifier,
                       const juce::String& selectedLinePrefix)
        {
            for (const auto& item : MidiDeviceDialog::itemsFor (devices, noneText))
                list.addItem (item.text, item.id);

            for (const auto& selection : MidiDeviceDialog::selectionsFor (devices, hasOpenDevice, openIdentifier))
            {
                list.setSelectedId (selection.id, juce::sendNotificationAsync);
                instrument.log ((selectedLinePrefix + selection.deviceName).toStdString());
            }

            addAndMakeVisible (list);
        }

    public:
        /** A map file the player picked: kept for Save when it reads, else its error is shown
            (in a message box and on standard error) and the list stays as it was. */
        std::string openMapFile (const std::string& path)
        {
            auto choice = MapChoice::fromFile (path);

            if (choice.map == nullptr)
            {
                std::cerr << "quillhorn1: " << choice.error << std::endl;
                instrument.notice ("Fingering map not loaded: " + choice.error);
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Fingering map not loaded",
                                                        juce::String::fromUTF8 (choice.error.c_str()));
                return choice.error;
            }

            chosenMap = std::move (choice.map);
            fillMapList();
            return {};
        }

    private:
        static int breathItemId (quill::BreathSource source) { return static_cast<int> (source) + 1; }
        static int keysItemId (KeyReading reading) { return static_cast<int> (reading) + 1; }

        KeyReading chosenKeyReading() const
        {
            for (const auto& item : MidiDeviceDialog::keysItems())
                if (keysItemId (item.first) == keysCombo.getSelectedId())
                    return item.first;

            return keys.reading;
        }

        quill::BreathSource chosenBreathSource() const
        {
            for (const auto& item : MidiDeviceDialog::breathItems())
                if (breathItemId (item.first) == breathCombo.getSelectedId())
                    return item.first;

            return breath.source;
        }

        /** The sensitivity is the microphone's alone; the expression choice needs a source. */
        void enableBreathControlsFor (quill::BreathSource source)
        {
            const auto enable = [] (juce::Component& c, bool on)
            {
                c.setEnabled (on);
                c.setAlpha (on ? 1.0f : 0.5f);
            };

            enable (sensitivityLabel, source == quill::BreathSource::mic);
            enable (sensitivitySlider, source == quill::BreathSource::mic);
            enable (expressionToggle, source != quill::BreathSource::off);
        }

        /** The shipped maps, the file's map that plays (if one does), and Open. */
        void fillMapList()
        {
            mapCombo.clear (juce::dontSendNotification);
            const auto& playing = chosenMap != nullptr ? *chosenMap : instrument.fingeringMap();
            int selected = 0;
            const auto ids = quill::fingering::shippedMapIds();

            for (const auto& item : MidiDeviceDialog::mapItems())
            {
                if (item.id == MidiDeviceDialog::openMapItemId && selected == 0)
                {
                    mapCombo.addItem (juce::String::fromUTF8 (playing.name.c_str()) + " (file)", MidiDeviceDialog::fileMapItemId);
                    selected = MidiDeviceDialog::fileMapItemId;
                }

                mapCombo.addItem (item.text, item.id);

                if (item.id != MidiDeviceDialog::openMapItemId
                    && quill::fingering::shippedMap (ids[(std::size_t) item.id - 1]).get() == &playing)
                    selected = item.id;
            }

            mapCombo.setSelectedId (selected, juce::dontSendNotification);
            shownMapId = selected;
        }

        void mapChosen()
        {
            const auto id = mapCombo.getSelectedId();

            if (id == MidiDeviceDialog::openMapItemId)
            {
                // The list shows what plays until a file has been read and accepted.
                mapCombo.setSelectedId (shownMapId, juce::dontSendNotification);
                mapChooser = std::make_unique<juce::FileChooser> ("Open a fingering map", juce::File(), "*.toml");
                const juce::Component::SafePointer<MidiDeviceSelector> safeThis (this);
                mapChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                         [safeThis] (const juce::FileChooser& chooser)
                                         {
                                             if (safeThis != nullptr && chooser.getResult() != juce::File())
                                                 safeThis->openMapFile (chooser.getResult().getFullPathName().toStdString());
                                         });
                return;
            }

            const auto ids = quill::fingering::shippedMapIds();

            if (id >= 1 && (std::size_t) id <= ids.size())
                chosenMap = quill::fingering::shippedMap (ids[(std::size_t) id - 1]);

            shownMapId = id;
        }


        void save()
        {
            // The devices first: breath from a controller listens to the input chosen here.
            MidiDeviceDialog::applyChoices (instrument, catalogue,
                                            outputDevices, outputCombo.getSelectedId(),
                                            inputDevices, inputCombo.getSelectedId());

            if (chosenMap != nullptr && chosenMap.get() != &instrument.fingeringMap())
                instrument.useFingeringMap (chosenMap);

            if (breath.apply)
            {
                auto chosen = breath;
                chosen.source = chosenBreathSource();
                chosen.sensitivity = (int) sensitivitySlider.getValue();
                chosen.alsoExpression = expressionToggle.getToggleState();
                breath.apply (chosen);
            }

            if (keys.apply)
                keys.apply (chosenKeyReading());

            close (1);
        }

        void close (int result)
        {
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (result);
        }

        WhiteDropdownLookAndFeel dialogLookAndFeel;
        quill::Instrument& instrument;        // the opener closes the dialog before these go
        quill::DeviceCatalogue& catalogue;
        MidiDeviceDialog::BreathChoice breath;
        MidiDeviceDialog::KeysChoice keys;
        std::vector<quill::MidiDeviceInfo> outputDevices, inputDevices;
        juce::Label titleLabel, outputLabel;
        juce::ComboBox outputCombo;
        juce::Label outputNoteLabel, inputLabel;
        juce::ComboBox inputCombo;
        juce::Label inputNoteLabel, breathLabel;
        juce::ComboBox breathCombo;
        juce::Label sensitivityLabel;
        juce::Slider sensitivitySlider;
        juce::ToggleButton expressionToggle;
        juce::Label keysLabel;
        juce::ComboBox keysCombo;
        juce::Label mapLabel;
        juce::ComboBox mapCombo;
        quill::fingering::MapHandle chosenMap; ///< the map Save plays; nullptr: the one playing
        int shownMapId = 0;
        std::unique_ptr<juce::FileChooser> mapChooser;
        juce::TextButton saveButton, cancelButton;
    };
} // namespace

std::string MidiDeviceDialog::openMapFile (juce::DialogWindow& dialog, const std::string& path)
{
    if (auto* selector = dynamic_cast<MidiDeviceSelector*> (dialog.getContentComponent()))
        return selector->openMapFile (path);

    return {};
}

juce::DialogWindow* MidiDeviceDialog::open (quill::Instrument& instrument, quill::DeviceCatalogue& catalogue,
                                            std::function<void (int result)> onClosed, BreathChoice breath,
                                            KeysChoice keys)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (0xff6f91ac);
    options.content.setOwned (new MidiDeviceSelector (instrument, catalogue, std::move (breath), std::move (keys)));
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    // JUCE 7 sizes the window for its own title bar and border before it switches to the
    // native title bar, which leaves the content taller and wider than it asked to be.
    auto* window = options.launchAsync();

    if (window != nullptr)
    {
        window->setContentComponentSize (width, height);
        window->centreWithSize (window->getWidth(), window->getHeight());

        // Save, Cancel, Escape and the window's close button all end the modal state.
        if (onClosed)
            juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::create (std::move (onClosed)));
    }

    return window;
}
