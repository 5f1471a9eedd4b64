// MainComponent's own drawing and the placement of its controls.

#include "shell/main_component/MainComponent.h"

#include "shell/input/BreathInput.h"
#include "shell/ui/OrbitronFont.h"

void MainComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto top = juce::jmin (height, 75);

    g.fillAll (backgroundColour);
    g.setColour (textColour);

    g.setFont (getOrbitronFont (28.0f, true));
    g.drawText ("quillhorn1",
                juce::Rectangle<int> (2 * margin, margin, juce::jmax (0, width - 4 * margin), juce::jmax (0, top - 2 * margin)).toFloat(),
                juce::Justification::centredLeft, true);

    // Where the sound goes, a small line above the key row (the instrument words it).
    g.setFont (labelFont.withHeight (12.0f));
    g.setColour (textColour.withAlpha (0.8f));
    g.drawText (juce::String (instrument.updateOutputLine()),
                juce::Rectangle<int> (keyLabel.getX(), keyLabel.getY() - 24,
                                      juce::jmax (0, velocitySlider.getX() - keyLabel.getX() - margin / 2), 18).toFloat(),
                juce::Justification::centredLeft, true);

    paintBreathMeter (g);

    // Below a minimal height the note area keeps a nominal 100 pixels, so its height clamps to 0.
    const auto rest = height - top;
    const auto areaHeight = rest >= 101 ? rest : 100;
    const juce::Rectangle<int> noteArea (3 * margin, top + 3 * margin,
                                         juce::jmax (0, width - 6 * margin),
                                         juce::jmax (0, areaHeight - 6 * margin - 100));

    const auto display = instrument.updateNoteDisplay();

    switch (display.kind)
    {
        case quill::NoteDisplay::Kind::note:
            g.setFont (noteFont);
            g.setColour (textColour);
            g.drawText (display.text, noteArea.toFloat(), juce::Justification::centred, true);
            break;

        case quill::NoteDisplay::Kind::hint:
            g.setFont (hintFont);
            g.setColour (textColour.withAlpha ((juce::uint8) 0x66));
            // A longer hint (no output to play on) takes a second line rather than an ellipsis.
            g.drawFittedText (display.text, noteArea, juce::Justification::centred, 2, 1.0f);
            break;

        case quill::NoteDisplay::Kind::nothing:
            break;
    }
}

void MainComponent::paintBreathMeter (juce::Graphics& g)
{
    if (breathMeterBounds.isEmpty())
        return;

    // A thin bar: the level, brighter while the breath sounds the notes, with a mark where
    // the breath starts a note; the source beside it.
    auto area = breathMeterBounds;
    g.setFont (labelFont.withHeight (12.0f));
    g.setColour (textColour.withAlpha (0.8f));
    g.drawText ("BREATH", area.removeFromLeft (breathLabelWidth).toFloat(), juce::Justification::centredLeft, false);

    const auto bar = area.removeFromLeft (breathBarWidth).withSizeKeepingCentre (breathBarWidth, 6).toFloat();
    g.setColour (sliderBackgroundColour);
    g.fillRoundedRectangle (bar, 3.0f);

    const auto level = breathInput->level();
    const auto filled = bar.withWidth (bar.getWidth() * (float) level / 127.0f);
    g.setColour (instrument.breath.breathing() ? textColour : trackColour);
    g.fillRoundedRectangle (filled, 3.0f);

    const auto onsetX = bar.getX() + bar.getWidth() * (float) quill::BreathState::onsetLevel / 127.0f;
    g.setColour (backgroundColour);
    g.drawVerticalLine ((int) onsetX, bar.getY(), bar.getBottom());

    area.removeFromLeft (8);
    g.setColour (textColour.withAlpha (0.8f));
    g.drawText (juce::String (breathInput->description()), area.toFloat(), juce::Justification::centredLeft, true);
}

void MainComponent::resized()
{
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();

    const auto width = getWidth();
    const auto height = getHeight();
    const auto top = juce::jmin (height, 75);
    const auto halfMargin = margin / 2;

    // Top row: the title keeps the left 250 pixels; the three switches line up from the right.
    auto topRow = getLocalBounds().removeFromTop (top).reduced (margin, 0);
    topRow.removeFromLeft (250);
    bassToggle.setBounds (topRow.removeFromRight (100).reduced (halfMargin));
    topRow.removeFromRight (10);
    holdToggle.setBounds (topRow.removeFromRight (100).reduced (halfMargin));
    topRow.removeFromRight (10);
    midiToggle.setBounds (topRow.removeFromRight (100).reduced (halfMargin));

    auto bottomArea = getLocalBounds().removeFromBottom (juce::jmin (180, height - top)).reduced (margin, halfMargin);
    const auto bottomEdge = bottomArea.getBottom();

    // Left column: the key and latency rows, anchored to the bottom edge.
    const auto leftColumn = bottomArea.removeFromLeft ((int) (bottomArea.getWidth() * 0.7));
    const auto labelWidth = juce::jmin (65, leftColumn.getWidth() - 2 * halfMargin);
    const auto rowX = leftColumn.getX() + halfMargin;

    keyLabel.setBounds (rowX, bottomEdge - 49, labelWidth, 22);
    keyCombo.setBounds (rowX + labelWidth, bottomEdge - 49, 150, 22);
    latencyLabel.setBounds (rowX, bottomEdge - 22, labelWidth, 22);
    latencyCombo.setBounds (rowX + labelWidth, bottomEdge - 22, 100, 22);

    // The transposition switches are worked through the key list and the keyboard only.
    altoToggle.setBounds (0, 0, 1, 1);
    tenorToggle.setBounds (0, 0, 1, 1);

    // Right part: velocity and expression side by side.
    auto velocityColumn = bottomArea.removeFromLeft (bottomArea.getWidth() / 2).reduced (halfMargin);
    auto expressionColumn = bottomArea.reduced (halfMargin);

    const auto placeSliderColumn = [] (juce::Rectangle<int> column, juce::Label& label, juce::Slider& slider)
    {
        const auto labelArea = column.removeFromTop (juce::jmin (18, column.getHeight()));
        label.setBounds (labelArea);
        slider.setBounds (column.getX(), labelArea.getBottom() - 5, column.getWidth(), 147);
    };

    placeSliderColumn (velocityColumn, velocityLabel, velocitySlider);
    placeSliderColumn (expressionColumn, expressionLabel, expressionSlider);

    ioButton.setBounds (width - 40, height - 40, 30, 30);

    // The breath line sits above the output line, only while breath play is on.
    breathMeterBounds = breathInput->source() == quill::BreathSource::off
                            ? juce::Rectangle<int>()
                            : juce::Rectangle<int> (keyLabel.getX(), keyLabel.getY() - 44,
                                                    juce::jmax (0, velocitySlider.getX() - keyLabel.getX() - halfMargin), 18);
}
