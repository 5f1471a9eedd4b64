#pragma once

#include "core/Instrument.h"
#include "shell/input/KeyPositions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

/** The I/O dialog, where the player picks the MIDI output (for playing notes), the MIDI input
    (for an expression pedal or a breath controller) and where the breath comes from. It is given what it works on (the instrument, whose device
    operations it calls, and the device catalogue) and tells its opener when it has closed; it
    knows nothing of the main window. The parts that do not need the dialog itself (its list
    items, the rule that picks the item shown as selected, the IAC attempt made when it opens,
    what Save does, and its layout) are here too, for the tests. */
namespace MidiDeviceDialog
{
    /** The dialog's one name: its window title and heading; the I/O button's tooltip starts
        with it. */
    inline constexpr const char* title = "I/O: MIDI devices";

    /** The content's size. */
    inline constexpr int width = 350, height = 397;

    /** The breath settings shown when the dialog opens: the source, the microphone's sensitivity
        (0..100), whether the breath also goes out as expression; and what Save does with the
        settings chosen (nothing when empty). */
    struct BreathChoice
    {
        quill::BreathSource source = quill::BreathSource::off;
        int sensitivity = 50;
        bool alsoExpression = false;
        std::function<void (const BreathChoice& chosen)> apply;
    };

    /** How the keys are read when the dialog opens, and what Save does with the reading chosen
        (nothing when empty). */
    struct KeysChoice
    {
        KeyReading reading = KeyReading::character;
        std::function<void (KeyReading chosen)> apply;
    };

    /** The keys list's items: the item id is the reading's value + 1. */
    std::vector<std::pair<KeyReading, juce::String>> keysItems();

    /** The breath list's items: the item id is the source's value + 1. */
    std::vector<std::pair<quill::BreathSource, juce::String>> breathItems();

    /** Opens the dialog, modal but without blocking, centred on the screen, and returns its
        window, which deletes itself when it closes. onClosed runs on the message thread once it
        has closed in any way: Save (result 1), Cancel, Escape or the window's close button
        (result 0). The instrument and the catalogue must outlive the dialog: whoever opens it
        deletes the window before they go. */
    juce::DialogWindow* open (quill::Instrument& instrument, quill::DeviceCatalogue& catalogue,
                              std::function<void (int result)> onClosed, BreathChoice breath = {},
                              KeysChoice keys = {});

    struct Item
    {
        int id = 0;
        juce::String text;
    };

    /** Item 1 is noneText; the device at position i has item id i + 2 and shows its name, or
        "Device " and i + 1 when it has none. */
    std::vector<Item> itemsFor (const std::vector<quill::MidiDeviceInfo>& devices, const juce::String& noneText);

    struct Selection
    {
        int id = 0;
        juce::String deviceName;
    };

    /** The items selected in turn (the last one stays shown): the open device, and any device
        whose name contains "IAC" while a device is open. */
    std::vector<Selection> selectionsFor (const std::vector<quill::MidiDeviceInfo>& devices,
                                          bool ownerHasOpenDevice, const std::string& openIdentifier);

    /** When no output is open, connects the first IAC output that opens. Logs every step. */
    void connectIacIfNoOutput (quill::Instrument& instrument, quill::DeviceCatalogue& catalogue,
                               const std::vector<quill::MidiDeviceInfo>& outputs);

    /** Save: replaces the output and the input with the chosen items; item 1 ("No Output",
        "No Input") or an id naming no listed device keeps the current device. */
    void applyChoices (quill::Instrument& instrument, quill::DeviceCatalogue& catalogue,
                       const std::vector<quill::MidiDeviceInfo>& outputs, int outputItemId,
                       const std::vector<quill::MidiDeviceInfo>& inputs, int inputItemId);

    struct Layout
    {
        juce::Rectangle<int> title, outputLabel, outputCombo, outputNote,
                             inputLabel, inputCombo, inputNote,
                             breathLabel, breathCombo, sensitivityLabel, sensitivitySlider, expressionToggle,
                             cancelButton, saveButton;
        juce::Rectangle<int> keysLabel, keysCombo;
        juce::Rectangle<int> mapLabel, mapCombo; ///< the fingering map, above the buttons
    };

    Layout layoutFor (juce::Rectangle<int> bounds);

    /** The map list's last item: choose a map file. */
    inline constexpr const char* openMapText = "Open\u2026";

    /** The map list's items: the shipped maps by name (item id = position + 1), then openMapText
        (id openMapItemId). A map from a file that plays or was opened is added before it. */
    std::vector<Item> mapItems();
    inline constexpr int openMapItemId = 1000;
    inline constexpr int fileMapItemId = 999;

    /** What Open… does with the file the player picked: a map that reads is kept for Save and
        shown in the list; a file refused leaves the list and the map as they were, and its
        reason goes to a message box and the standard error. Returns the reason, empty when the
        map was taken (or the window is no I/O dialog). */
    std::string openMapFile (juce::DialogWindow& dialog, const std::string& path);
}
