#pragma once

#include "Instrument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The parts of the MIDI device dialog that do not need the dialog itself: its list items, the
    rule that picks the item shown as selected, the IAC attempt made when it opens, what Save
    does, and its layout. MainComponent::showMidiDeviceSelector builds the dialog from these. */
namespace MidiDeviceDialog
{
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
                             inputLabel, inputCombo, inputNote, cancelButton, saveButton;
    };

    Layout layoutFor (juce::Rectangle<int> bounds);
}
