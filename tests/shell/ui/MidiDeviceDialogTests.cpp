#include "ShellTestSupport.h"

#include <algorithm>

#include "TestSupport.h"
#include "shell/main_component/MainComponent.h"
#include "shell/ui/MidiDeviceDialog.h"
#include "core/fingering/ShippedMaps.h"

using namespace quill::shelltest;
using quill::test::FakeCatalogue;
using OpenResult = quill::test::FakeCatalogue::OpenResult;

namespace
{

std::vector<quill::MidiDeviceInfo> devices (std::initializer_list<std::pair<const char*, const char*>> namesAndIds)
{
    std::vector<quill::MidiDeviceInfo> list;
    for (const auto& [name, id] : namesAndIds)
        list.push_back ({ name, id });
    return list;
}

//==============================================================================
TEST (MidiDeviceDialogItems, NoneIsItemOneAndDevicesFollowFromTwoWithNamesOrNumbers)
{
    const auto items = MidiDeviceDialog::itemsFor (devices ({ { "USB Synth", "a" }, { "", "b" }, { "IAC Driver Bus 1", "c" } }),
                                                   "No Output");

    ASSERT_EQ (items.size(), 4u);
    const std::pair<int, const char*> expected[] = { { 1, "No Output" }, { 2, "USB Synth" },
                                                     { 3, "Device 2" }, { 4, "IAC Driver Bus 1" } };

    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].first);
        EXPECT_EQ (items[i].text, expected[i].second);
    }

    const auto none = MidiDeviceDialog::itemsFor ({}, "No Input");
    ASSERT_EQ (none.size(), 1u);
    EXPECT_EQ (none[0].id, 1);
    EXPECT_EQ (none[0].text, "No Input");
}

TEST (MidiDeviceDialogItems, TheBuiltInOutputsNameTheirVoice)
{
    const auto items = MidiDeviceDialog::itemsFor (devices ({ { "Built-in Synth", "builtin:synth" },
                                                              { "Built-in Synth: saxophone (modelled)", "builtin:synth:modelled" },
                                                              { "Built-in Synth", "out-0-Built-in Synth" } }),
                                                   "No Output");
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[1].text, "Built-in Synth: saxophone (sampled)");
    EXPECT_EQ (items[2].text, "Built-in Synth: saxophone (modelled)");
    EXPECT_EQ (items[3].text, "Built-in Synth"); // another program's device of that name is not ours
}

TEST (MidiDeviceDialogItems, SelectionShowsTheOpenDeviceAndThenAnyIacDevice)
{
    const auto list = devices ({ { "USB Synth", "usb" }, { "IAC Driver Bus 1", "iac" }, { "iac lower case", "low" } });

    struct Case { const char* what; bool hasOpen; std::string openId; std::vector<int> ids; };
    const Case cases[] = {
        { "open on a plain device, IAC listed after it", true, "usb", { 2, 3 } },
        { "open on the IAC device", true, "iac", { 3 } },
        { "open device no longer listed", true, "gone", { 3 } },
        { "nothing open: nothing shown, IAC or not", false, "", {} },
    };

    for (const auto& c : cases)
    {
        std::vector<int> ids;
        for (const auto& selection : MidiDeviceDialog::selectionsFor (list, c.hasOpen, c.openId))
            ids.push_back (selection.id);

        EXPECT_EQ (ids, c.ids) << c.what;
    }
}

//==============================================================================
class MidiDeviceDialogDevices : public testing::Test
{
protected:
    quill::test::Rig rig { false };
    FakeCatalogue catalogue { rig.clock, rig.wire };
    quill::Instrument& instrument = rig.instrument;
};

TEST_F (MidiDeviceDialogDevices, OpeningWithNoOutputConnectsTheFirstIacOutputThatOpens)
{
    catalogue.addOutput ("USB Synth");
    catalogue.addOutput ("IAC Driver Bus 1", OpenResult::returnsNothing);
    catalogue.addOutput ("IAC Driver Bus 2", OpenResult::throws);
    catalogue.addOutput ("IAC Driver Bus 3");

    MidiDeviceDialog::connectIacIfNoOutput (instrument, catalogue, catalogue.outputs);

    ASSERT_TRUE (instrument.hasOpenOutput());
    EXPECT_EQ (instrument.openOutputIdentifier(), catalogue.outputs[3].identifier);
    EXPECT_TRUE (instrument.secondOutputSlotIsEmpty());

    const auto dialogLines = rig.log.linesStartingWith ("Dialog: ");
    ASSERT_EQ (dialogLines.size(), 13u) << rig.log.dump();
    EXPECT_EQ (dialogLines[0], "Dialog: Checking if IAC Driver should be auto-selected in UI");
    EXPECT_EQ (dialogLines[1], "Dialog: No MIDI output connected, trying to auto-connect");
    EXPECT_EQ (dialogLines[2], "Dialog: Searching for IAC Driver...");
    EXPECT_EQ (dialogLines[3], "Dialog: Checking device 0: USB Synth");
    EXPECT_EQ (dialogLines[4], "Dialog: Checking device 1: IAC Driver Bus 1");
    EXPECT_EQ (dialogLines[5], "Dialog: FOUND IAC DRIVER: IAC Driver Bus 1");
    EXPECT_EQ (dialogLines[6], "Dialog: FAILED - device returned null");
    EXPECT_EQ (dialogLines[7], "Dialog: Checking device 2: IAC Driver Bus 2");
    EXPECT_EQ (dialogLines[8], "Dialog: FOUND IAC DRIVER: IAC Driver Bus 2");
    EXPECT_TRUE (juce::String (dialogLines[9]).startsWith ("Dialog: EXCEPTION - ")) << dialogLines[9];
    EXPECT_EQ (dialogLines[10], "Dialog: Checking device 3: IAC Driver Bus 3");
    EXPECT_EQ (dialogLines[11], "Dialog: FOUND IAC DRIVER: IAC Driver Bus 3");
    EXPECT_EQ (dialogLines[12], "Dialog: SUCCESS! Connected to IAC Driver");
    EXPECT_FALSE (rig.log.contains ("Dialog: Could not find or connect to IAC Driver"));
}

TEST_F (MidiDeviceDialogDevices, OpeningWithoutAnIacOutputOrWithAnOutputOpenChangesNothing)
{
    catalogue.addOutput ("USB Synth");
    catalogue.addOutput ("iac spelled small");

    MidiDeviceDialog::connectIacIfNoOutput (instrument, catalogue, catalogue.outputs);
    EXPECT_FALSE (instrument.hasOpenOutput());
    EXPECT_TRUE (rig.log.contains ("Dialog: Could not find or connect to IAC Driver"));

    catalogue.addOutput ("IAC Driver Bus 1");
    instrument.replaceOutput (catalogue, catalogue.outputs[0].identifier);
    catalogue.events.clear();
    rig.log.clear();

    MidiDeviceDialog::connectIacIfNoOutput (instrument, catalogue, catalogue.outputs);
    EXPECT_EQ (instrument.openOutputIdentifier(), catalogue.outputs[0].identifier);
    EXPECT_TRUE (catalogue.events.empty());
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "Dialog: Checking if IAC Driver should be auto-selected in UI",
                                                          "Dialog: MIDI output already connected" }));
}

TEST_F (MidiDeviceDialogDevices, SaveReplacesTheChosenDevicesAndNoneKeepsTheCurrentOnes)
{
    catalogue.addOutput ("Synth A");
    catalogue.addOutput ("Synth B");
    catalogue.addInput ("Pedal A");
    catalogue.addInput ("Pedal B");
    instrument.replaceOutput (catalogue, catalogue.outputs[0].identifier);
    instrument.replaceInput (catalogue, catalogue.inputs[0].identifier);
    rig.log.clear();

    // "No Output" / "No Input", and an id that names no listed device, keep both.
    for (const int id : { 1, 0, -1, 4 })
    {
        MidiDeviceDialog::applyChoices (instrument, catalogue, catalogue.outputs, id, catalogue.inputs, id);
        EXPECT_EQ (instrument.openOutputIdentifier(), catalogue.outputs[0].identifier) << id;
        EXPECT_EQ (instrument.openInputIdentifier(), catalogue.inputs[0].identifier) << id;
    }
    EXPECT_TRUE (rig.log.lines.empty()) << rig.log.dump();

    MidiDeviceDialog::applyChoices (instrument, catalogue, catalogue.outputs, 3, catalogue.inputs, 3);

    EXPECT_EQ (instrument.openOutputIdentifier(), catalogue.outputs[1].identifier);
    EXPECT_EQ (instrument.openInputIdentifier(), catalogue.inputs[1].identifier);
    EXPECT_EQ (rig.log.lines, (std::vector<std::string> { "Connected to MIDI output: 2", "Connected to MIDI input: 2" }));

    // The old input was stopped and closed before the new one was opened and started.
    const std::vector<std::string> inputOrder { "stop Pedal A", "close Pedal A",
                                                "open in " + catalogue.inputs[1].identifier, "start Pedal B" };
    auto at = catalogue.events.begin();
    for (const auto& event : inputOrder)
    {
        at = std::find (at, catalogue.events.end(), event);
        ASSERT_NE (at, catalogue.events.end()) << event;
    }
}

TEST_F (MidiDeviceDialogDevices, SaveWithADeviceThatFailsLeavesThatSideWithoutADevice)
{
    catalogue.addOutput ("Good Synth");
    catalogue.addOutput ("Silent Synth", OpenResult::returnsNothing);
    catalogue.addOutput ("Broken Synth", OpenResult::throws);
    catalogue.addInput ("Good Pedal");
    catalogue.addInput ("Broken Pedal", OpenResult::throws);

    struct Case { int outputId, inputId; std::vector<std::string> lines; bool inputLeft; };
    const Case cases[] = {
        { 3, 1, {}, true },                                    // returns nothing: no line
        { 4, 3, { "Failed to connect to MIDI output", "Failed to connect to MIDI input" }, false },
    };

    for (const auto& c : cases)
    {
        instrument.replaceOutput (catalogue, catalogue.outputs[0].identifier);
        instrument.replaceInput (catalogue, catalogue.inputs[0].identifier);
        rig.log.clear();

        MidiDeviceDialog::applyChoices (instrument, catalogue, catalogue.outputs, c.outputId, catalogue.inputs, c.inputId);

        EXPECT_FALSE (instrument.hasOpenOutput()) << c.outputId;
        EXPECT_EQ (instrument.hasOpenInput(), c.inputLeft) << c.inputId;
        EXPECT_EQ (rig.log.lines, c.lines);
    }

    // Every later note is dropped: nothing reaches any device.
    rig.wire.clear();
    instrument.sendNoteOn (60, 70);
    EXPECT_TRUE (rig.wire.messages.empty());
}

//==============================================================================
TEST (MidiDeviceDialogLayout, StacksTheListsFromTheTopAndTheButtonsAlongTheBottom)
{
    const auto layout = MidiDeviceDialog::layoutFor ({ 0, 0, MidiDeviceDialog::width, MidiDeviceDialog::height });

    const std::pair<const char*, std::pair<juce::Rectangle<int>, juce::Rectangle<int>>> expected[] = {
        { "title",        { layout.title,        { 12, 12, 326, 30 } } },
        { "output label", { layout.outputLabel,  { 12, 52, 326, 20 } } },
        { "output list",  { layout.outputCombo,  { 12, 72, 326, 25 } } },
        { "output note",  { layout.outputNote,   { 12, 97, 326, 18 } } },
        { "input label",  { layout.inputLabel,   { 12, 125, 326, 20 } } },
        { "input list",   { layout.inputCombo,   { 12, 145, 326, 25 } } },
        { "input note",   { layout.inputNote,    { 12, 170, 326, 18 } } },
        { "breath label", { layout.breathLabel,  { 12, 198, 326, 20 } } },
        { "breath list",  { layout.breathCombo,  { 12, 218, 326, 25 } } },
        { "sensitivity",  { layout.sensitivityLabel, { 12, 248, 163, 25 } } },
        { "its slider",   { layout.sensitivitySlider, { 175, 248, 163, 25 } } },
        { "as expression", { layout.expressionToggle, { 12, 273, 326, 25 } } },
        { "Cancel",       { layout.cancelButton, { 17, 355, 153, 30 } } },
        { "Save",         { layout.saveButton,   { 180, 355, 153, 30 } } },
    };

    for (const auto& [what, rects] : expected)
        EXPECT_EQ (rects.first, rects.second) << what << ": " << rects.first.toString();
}

TEST (MidiDeviceDialogLayout, ASmallDialogShrinksItsPartsToNothingRatherThanBelow)
{
    const auto layout = MidiDeviceDialog::layoutFor ({ 0, 0, 60, 80 });

    for (const auto& r : { layout.title, layout.outputLabel, layout.outputCombo, layout.outputNote, layout.inputLabel,
                           layout.inputCombo, layout.inputNote, layout.breathLabel, layout.breathCombo,
                           layout.sensitivityLabel, layout.sensitivitySlider, layout.expressionToggle,
                           layout.cancelButton, layout.saveButton })
    {
        EXPECT_GE (r.getWidth(), 0) << r.toString();
        EXPECT_GE (r.getHeight(), 0) << r.toString();
    }

    EXPECT_EQ (layout.title.getHeight(), 30);
    EXPECT_EQ (layout.outputLabel.getHeight(), 16); // 56 high inside the margins: 30, 10, then 16 left
    EXPECT_EQ (layout.outputCombo.getHeight(), 0);
}

} // namespace

//==============================================================================
namespace
{

juce::DialogWindow* findOpenDialog (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (window->getName() == title)
                return window;

    return nullptr;
}

TEST_F (MidiDeviceDialogDevices, OpensWithoutBlockingWithItsOneNameAndItsParts)
{
    ASSERT_EQ (findOpenDialog (MidiDeviceDialog::title), nullptr);

    auto* opened = MidiDeviceDialog::open (instrument, catalogue, {});

    // Returns at once; the dialog is modal on its own. Deleted at the end: the message loop
    // that would do it does not run here.
    std::unique_ptr<juce::DialogWindow> window (findOpenDialog ("I/O: MIDI devices"));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window.get(), opened);
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_FALSE (window->isResizable());

    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getLocalBounds(), juce::Rectangle<int> (0, 0, MidiDeviceDialog::width, MidiDeviceDialog::height));

    const auto layout = MidiDeviceDialog::layoutFor (content->getLocalBounds());
    auto& outputs = onlyChild<juce::ComboBox> (*content, [] (juce::ComboBox& c) { return c.getItemText (0) == "No Output"; }, "output list");
    auto& inputs = onlyChild<juce::ComboBox> (*content, [] (juce::ComboBox& c) { return c.getItemText (0) == "No Input"; }, "input list");
    auto& save = onlyChild<juce::TextButton> (*content, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; }, "Save");
    auto& cancel = onlyChild<juce::TextButton> (*content, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; }, "Cancel");
    auto& title = onlyChild<juce::Label> (*content, [] (juce::Label& l) { return l.getText() == "I/O: MIDI devices"; }, "title");

    EXPECT_EQ (outputs.getItemId (0), 1);
    EXPECT_EQ (inputs.getItemId (0), 1);
    EXPECT_EQ (outputs.getBounds(), layout.outputCombo);
    EXPECT_EQ (inputs.getBounds(), layout.inputCombo);
    EXPECT_EQ (save.getBounds(), layout.saveButton);
    EXPECT_EQ (cancel.getBounds(), layout.cancelButton);
    EXPECT_EQ (title.getBounds(), layout.title);
    EXPECT_GT (inkPixels (renderText (title.getFont(), title.getText())), 100) << "the title would be blank";

    cancel.onClick();
    EXPECT_FALSE (window->isCurrentlyModal());
}

TEST_F (MidiDeviceDialogDevices, EveryWayOfClosingTellsTheOpenerOnceAndTheWindowGoes)
{
    using Close = std::function<void (juce::DialogWindow&)>;
    const auto button = [] (const char* text) -> Close
    {
        return [text] (juce::DialogWindow& window)
        {
            onlyChild<juce::TextButton> (*window.getContentComponent(),
                                         [&] (juce::TextButton& b) { return b.getButtonText() == text; }, text).onClick();
        };
    };

    struct Case { const char* what; Close close; int result; };
    const Case cases[] = {
        { "Save", button ("Save"), 1 },
        { "Cancel", button ("Cancel"), 0 },
        { "Escape", [] (juce::DialogWindow& w) { EXPECT_TRUE (static_cast<juce::Component&> (w).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); }, 0 },
        { "the window's close button", [] (juce::DialogWindow& w) { w.closeButtonPressed(); }, 0 },
    };

    for (const auto& c : cases)
    {
        std::vector<int> results;
        juce::Component::SafePointer<juce::DialogWindow> window (
            MidiDeviceDialog::open (instrument, catalogue, [&] (int result) { results.push_back (result); }));
        ASSERT_NE (window, nullptr) << c.what;

        c.close (*window);
        pumpMessages (2000, [&] { return window == nullptr && ! results.empty(); });

        EXPECT_EQ (results, std::vector<int> { c.result }) << c.what;
        EXPECT_EQ (window, nullptr) << c.what << ": the dialog window is still there";
    }
}

TEST_F (MidiDeviceDialogDevices, TheBreathChoiceShowsTheSourceAndSaveAppliesItWithTheSensitivity)
{
    std::vector<MidiDeviceDialog::BreathChoice> applied;

    MidiDeviceDialog::BreathChoice choice;
    choice.source = quill::BreathSource::midi;
    choice.sensitivity = 70;
    choice.apply = [&] (const MidiDeviceDialog::BreathChoice& chosen) { applied.push_back (chosen); };

    std::unique_ptr<juce::DialogWindow> window (MidiDeviceDialog::open (instrument, catalogue, {}, choice));
    ASSERT_NE (window, nullptr);
    auto& content = *window->getContentComponent();
    const auto layout = MidiDeviceDialog::layoutFor (content.getLocalBounds());

    auto& breath = onlyChild<juce::ComboBox> (content, [] (juce::ComboBox& c) { return c.getItemText (2) == "Microphone"; }, "breath list");
    auto& sensitivity = onlyChild<juce::Slider> (content, [] (juce::Slider&) { return true; }, "sensitivity slider");
    EXPECT_EQ (breath.getBounds(), layout.breathCombo);
    EXPECT_EQ (sensitivity.getBounds(), layout.sensitivitySlider);
    EXPECT_EQ (breath.getText(), "Breath controller (controller 2, MIDI input)");
    EXPECT_EQ (sensitivity.getValue(), 70.0);
    EXPECT_FALSE (sensitivity.isEnabled()) << "the sensitivity is the microphone's alone";
    auto& expression = onlyChild<juce::ToggleButton> (content, [] (juce::ToggleButton&) { return true; }, "expression switch");
    EXPECT_EQ (expression.getBounds(), layout.expressionToggle);
    EXPECT_TRUE (expression.isEnabled());
    EXPECT_FALSE (expression.getToggleState());

    breath.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_FALSE (expression.isEnabled()) << "without breath there is nothing to send as expression";

    // The player picks the microphone: its sensitivity opens up.
    breath.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_TRUE (sensitivity.isEnabled());
    sensitivity.setValue (35.0);
    expression.setToggleState (true, juce::dontSendNotification);

    auto& save = onlyChild<juce::TextButton> (content, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; }, "Save");
    save.onClick();
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied.front().source, quill::BreathSource::mic);
    EXPECT_EQ (applied.front().sensitivity, 35);
    EXPECT_TRUE (applied.front().alsoExpression);
}

TEST_F (MidiDeviceDialogDevices, TheKeysListShowsHowKeysAreReadAndOnlySaveAppliesAChange)
{
    struct Case { const char* what; KeyReading shown; int pick; const char* close; std::vector<KeyReading> applied; };
    const Case cases[] = {
        { "by position, saved",              KeyReading::character, 1, "Save",   { KeyReading::position } },
        { "back to character, saved",        KeyReading::position,  0, "Save",   { KeyReading::character } },
        { "unchanged, saved",                KeyReading::position,  1, "Save",   { KeyReading::position } },
        { "by position, cancelled",          KeyReading::character, 1, "Cancel", {} },
    };

    for (const auto& c : cases)
    {
        std::vector<KeyReading> applied;
        MidiDeviceDialog::KeysChoice choice;
        choice.reading = c.shown;
        choice.apply = [&] (KeyReading chosen) { applied.push_back (chosen); };

        std::unique_ptr<juce::DialogWindow> window (MidiDeviceDialog::open (instrument, catalogue, {}, {}, choice));
        ASSERT_NE (window, nullptr) << c.what;
        auto& content = *window->getContentComponent();
        const auto layout = MidiDeviceDialog::layoutFor (content.getLocalBounds());

        auto& keys = onlyChild<juce::ComboBox> (content, [] (juce::ComboBox& b) { return b.getItemText (1) == "By position (as on a US keyboard)"; }, "keys list");
        EXPECT_EQ (keys.getBounds(), layout.keysCombo) << c.what;
        EXPECT_EQ (keys.getSelectedId(), (int) c.shown + 1) << c.what;

        keys.setSelectedItemIndex (c.pick, juce::sendNotificationSync);
        onlyChild<juce::TextButton> (content, [&] (juce::TextButton& b) { return b.getButtonText() == c.close; }, c.close).onClick();
        EXPECT_EQ (applied, c.applied) << c.what;
    }
}

TEST (MidiDeviceDialogLayout, TheKeysAndMapListsSitBelowTheBreathAndAboveTheButtons)
{
    const auto layout = MidiDeviceDialog::layoutFor ({ 0, 0, MidiDeviceDialog::width, MidiDeviceDialog::height });

    EXPECT_EQ (layout.keysLabel, juce::Rectangle<int> (12, 300, 81, 25));
    EXPECT_EQ (layout.keysCombo, juce::Rectangle<int> (93, 300, 245, 25));
    EXPECT_EQ (layout.mapLabel, juce::Rectangle<int> (12, 327, 108, 25));
    EXPECT_EQ (layout.mapCombo, juce::Rectangle<int> (120, 327, 218, 25));
    EXPECT_GE (layout.keysLabel.getY(), layout.expressionToggle.getBottom());
    EXPECT_GE (layout.mapLabel.getY(), layout.keysCombo.getBottom());
    EXPECT_LE (layout.mapCombo.getBottom(), layout.cancelButton.getY());
}

TEST (MidiDeviceDialogWindow, TheIOButtonNamesTheDialogAndTheMainComponentClosesItWhenItGoes)
{
    juce::Component::SafePointer<juce::DialogWindow> dialog;

    {
        MainComponent panel;
        auto& button = onlyChild<juce::TextButton> (panel, [] (juce::TextButton& b) { return b.getButtonText() == "I/O"; }, "I/O button");
        EXPECT_TRUE (button.getTooltip().startsWith ("I/O: MIDI devices")) << button.getTooltip();

        button.onClick();
        dialog = panel.getDeviceDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog.getComponent(), findOpenDialog ("I/O: MIDI devices"));
    }

    // The dialog changes the instrument that went with the component: it went first.
    EXPECT_EQ (dialog, nullptr);
    pumpMessages (100);
}

} // namespace

namespace
{

TEST_F (MidiDeviceDialogDevices, TheMapListShowsTheShippedMapsAndOpenAndSavePlaysTheChosenOne)
{
    std::unique_ptr<juce::DialogWindow> window (MidiDeviceDialog::open (instrument, catalogue, {}));
    ASSERT_NE (window, nullptr);
    auto& content = *window->getContentComponent();
    const auto layout = MidiDeviceDialog::layoutFor (content.getLocalBounds());

    auto& maps = onlyChild<juce::ComboBox> (content, [] (juce::ComboBox& c) { return c.getItemText (0) == "Saxophone"; }, "map list");
    EXPECT_EQ (maps.getBounds(), layout.mapCombo);
    EXPECT_EQ (maps.getText(), "Saxophone") << "the map that plays is shown";

    juce::StringArray texts;
    for (int i = 0; i < maps.getNumItems(); ++i)
        texts.add (maps.getItemText (i));

    EXPECT_EQ (texts.joinIntoString ("|"),
               "Saxophone|Clarinet (simplified Boehm)|Recorder (baroque)|Tin whistle|Wind controller|" + juce::String::fromUTF8 (MidiDeviceDialog::openMapText));
    EXPECT_LE (layout.mapCombo.getBottom(), layout.cancelButton.getY()) << "above the buttons";

    // Choosing changes nothing until Save.
    maps.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (instrument.fingeringMap().name, "Saxophone");

    onlyChild<juce::TextButton> (content, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; }, "Save").onClick();
    EXPECT_EQ (instrument.fingeringMap().name, "Tin whistle");
    EXPECT_EQ (&instrument.fingeringMap(), quill::fingering::shippedMap ("tin-whistle").get());
}

TEST_F (MidiDeviceDialogDevices, OpenTakesAMapFileOrShowsWhyNotAndChangesNothing)
{
    const auto folder = juce::File::createTempFile ("maps");
    ASSERT_TRUE (folder.createDirectory());
    const auto good = folder.getChildFile ("mine.toml");
    const auto bad = folder.getChildFile ("bad.toml");
    ASSERT_TRUE (good.replaceWithText ("name = \"Mine\"\n[chords]\n\"a s\" = 60\n"));
    ASSERT_TRUE (bad.replaceWithText ("name = \"Bad\"\n[chords]\n\"a s\" = 60\n\"a\" = 300\n"));

    std::unique_ptr<juce::DialogWindow> window (MidiDeviceDialog::open (instrument, catalogue, {}));
    ASSERT_NE (window, nullptr);
    auto& content = *window->getContentComponent();
    auto& maps = onlyChild<juce::ComboBox> (content, [] (juce::ComboBox& c) { return c.getItemText (0) == "Saxophone"; }, "map list");
    const auto itemsBefore = maps.getNumItems();

    const auto dismissMessageBoxes = []
    {
        auto& desktop = juce::Desktop::getInstance();
        int shown = 0;

        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            {
                ++shown;
                box->exitModalState (0);
                delete box;
            }
        }

        return shown;
    };

    // A file refused: its reason, and nothing changed.
    rig.log.clear();
    const auto error = MidiDeviceDialog::openMapFile (*window, bad.getFullPathName().toStdString());
    EXPECT_EQ (error, bad.getFullPathName().toStdString() + ":4: note 300 of chord 'a' is outside 0-127");
    EXPECT_EQ (rig.log.lines, std::vector<std::string> { "Fingering map not loaded: " + error });
    EXPECT_EQ (dismissMessageBoxes(), 1) << "the reason is shown in the dialog";
    EXPECT_EQ (maps.getNumItems(), itemsBefore);
    EXPECT_EQ (maps.getText(), "Saxophone");

    // A file that reads: shown and chosen; Save plays it.
    EXPECT_EQ (MidiDeviceDialog::openMapFile (*window, good.getFullPathName().toStdString()), "");
    EXPECT_EQ (dismissMessageBoxes(), 0);
    EXPECT_EQ (maps.getText(), "Mine (file)");
    EXPECT_EQ (instrument.fingeringMap().name, "Saxophone");
    onlyChild<juce::TextButton> (content, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; }, "Save").onClick();
    EXPECT_EQ (instrument.fingeringMap().name, "Mine");

    folder.deleteRecursively();
}

} // namespace
