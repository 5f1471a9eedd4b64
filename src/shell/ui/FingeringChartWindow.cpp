#include "shell/ui/FingeringChartWindow.h"

#include "shell/ui/OrbitronFont.h"
#include "shell/ui/WindowFocus.h"

#include "core/fingering/ShippedMaps.h"

#include <algorithm>
#include <map>
#include <utility>

namespace
{
    // The panel's colours, and two shades of them for the keys.
    const juce::Colour backgroundColour { 0xff6f91ac };
    const juce::Colour textColour { 0xffffffff };
    const juce::Colour fingeringKeyColour { 0xff58789a };  // keys of the two hands
    const juce::Colour modeKeyColour { 0xff8aa6be };       // octave and mode keys
    const juce::Colour litTextColour { 0xff2f4a63 };

    constexpr int margin = 30;
    constexpr float liveKeyUnit = 40.0f;
    constexpr float diagramKeyUnit = 8.0f;

    /** Keys that switch something rather than finger a note. */
    bool isModeKey (const quill::KeyGroups& groups, const std::string& name)
    {
        static const quill::KeySet modeKeys { "8", "9", "0", "q" };
        return modeKeys.count (name) > 0 || groups.globalOctaveKeys.count (name) > 0
            || groups.tempOctaveUpKeys.count (name) > 0 || groups.tempOctaveDownKeys.count (name) > 0;
    }

    bool isFingeringKey (const quill::KeyGroups& groups, const std::string& name)
    {
        return groups.leftHandKeySet.count (name) > 0 || groups.rightHandKeySet.count (name) > 0;
    }

    /** The keys in key units, staggered as on a keyboard: 12.5 units wide, 5 rows high. */
    std::vector<FingeringChartView::KeySlot> slotsFor (std::vector<std::vector<std::string>> rows, KeyReading reading)
    {
        // Read by position, every key has its QWERTY name in its place; the layout only labels it.
        std::vector<std::vector<std::string>> labels;

        if (reading == KeyReading::position)
            labels = std::exchange (rows, {});

        if (rows.size() < 4)
        {
            rows = quill::qwertyKeyRows();
            rows.push_back ({ "space" });
        }

        const auto labelAt = [&labels] (std::size_t row, std::size_t column)
        {
            return row < labels.size() && column < labels[row].size() ? labels[row][column] : std::string();
        };

        const float rowOffsets[] = { 0.0f, 0.5f, 0.75f, 1.25f };
        std::vector<FingeringChartView::KeySlot> slots;

        for (std::size_t row = 0; row < 4; ++row)
            for (std::size_t column = 0; column < rows[row].size(); ++column)
                slots.push_back ({ rows[row][column],
                                   { rowOffsets[row] + (float) column, (float) row, 1.0f, 1.0f },
                                   labelAt (row, column) });

        // The space bar lies under c to m.
        slots.push_back ({ "space", { 3.25f, 4.0f, 6.0f, 1.0f } });

        // A label that says what the name says is no label.
        for (auto& slot : slots)
            if (slot.label == slot.name)
                slot.label.clear();

        return slots;
    }

    juce::Rectangle<float> scaled (juce::Rectangle<float> unitBounds, juce::Point<float> origin, float unit)
    {
        return { origin.x + unitBounds.getX() * unit, origin.y + unitBounds.getY() * unit,
                 unitBounds.getWidth() * unit, unitBounds.getHeight() * unit };
    }

    juce::String noteText (int note)
    {
        return juce::String (quill::Instrument::noteNameFor (note)) + " / " + juce::String (note);
    }

    /** Whether the map that plays is another than the default: only then do the chart's title
        and heading name it. */
    bool playsAnotherMap (const quill::Instrument& instrument)
    {
        return &instrument.fingeringMap() != quill::fingering::defaultMap().get();
    }
}

//==============================================================================
/** Every playable note, low to high, each with its fingerings drawn as small keyboards. */
class FingeringChartView::ReferenceList final : public juce::Component
{
public:
    /** notes: every chord of the map's table, resolved (made at each opening of the chart). */
    ReferenceList (const FingeringChartView& chartView, const std::vector<KeySlot>& keySlots, std::vector<quill::ChartNote> notes)
        : view (chartView), slots (keySlots), chart (std::move (notes))
    {
        setOpaque (true);
    }

    /** Lays the rows out for the given width and takes the height they need. */
    void layOut (int width)
    {
        rows.clear();
        const auto perLine = juce::jmax (1, (width - leftPadding - noteColumn - padding) / cardWidth);
        int y = 0;

        for (const auto& entry : chart)
        {
            const auto lines = ((int) entry.fingerings.size() + perLine - 1) / perLine;
            const auto height = lines * cardHeight + 2 * padding;
            rows.push_back ({ &entry, y, height, perLine });
            y += height;
        }

        setSize (width, y);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (backgroundColour);
        const auto clip = g.getClipBounds();

        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];

            if (row.y > clip.getBottom() || row.y + row.height < clip.getY())
                continue;

            if (i > 0)
            {
                g.setColour (textColour.withAlpha (0.25f));
                g.drawHorizontalLine (row.y, (float) leftPadding, (float) (getWidth() - padding));
            }

            g.setColour (textColour);
            g.setFont (getOrbitronFont (18.0f, true));
            g.drawText (row.entry->name, leftPadding, row.y + padding, noteColumn - 4, 24,
                        juce::Justification::centredLeft, true);
            g.setColour (textColour.withAlpha (0.75f));
            g.setFont (getOrbitronFont (11.0f, false));
            g.drawText (juce::String (row.entry->note), leftPadding, row.y + padding + 24, noteColumn - 4, 14,
                        juce::Justification::centredLeft, true);

            for (std::size_t f = 0; f < row.entry->fingerings.size(); ++f)
            {
                const auto line = (int) f / row.perLine;
                const auto column = (int) f % row.perLine;
                const juce::Rectangle<int> card (leftPadding + noteColumn + column * cardWidth,
                                                 row.y + padding + line * cardHeight,
                                                 cardWidth - 6, cardHeight - 6);
                paintFingering (g, row.entry->fingerings[f], card);
            }
        }
    }

private:
    struct Row
    {
        const quill::ChartNote* entry;
        int y;
        int height;
        int perLine;
    };

    void paintFingering (juce::Graphics& g, const quill::ChartFingering& fingering, juce::Rectangle<int> card) const
    {
        const auto main = ! fingering.alternative;

        if (main)
        {
            g.setColour (textColour.withAlpha (0.14f));
            g.fillRoundedRectangle (card.toFloat(), 4.0f);
        }

        const juce::Point<float> origin ((float) card.getX() + 4.0f, (float) card.getY() + 4.0f);

        for (const auto& slot : slots)
        {
            const auto bounds = scaled (slot.bounds, origin, diagramKeyUnit).reduced (0.75f);
            const auto held = fingering.keys.count (slot.name) > 0;

            g.setColour (held ? textColour.withAlpha (main ? 1.0f : 0.8f) : textColour.withAlpha (0.16f));
            g.fillRoundedRectangle (bounds, 1.0f);
        }

        auto caption = juce::String::fromUTF8 (view.captionFor (fingering.keys).c_str());

        if (! main)
            caption = "alt  " + caption;

        g.setColour (textColour.withAlpha (main ? 1.0f : 0.75f));
        g.setFont (getOrbitronFont (11.0f, main));
        g.drawText (caption, card.getX() + 4, card.getBottom() - 16, card.getWidth() - 8, 14,
                    juce::Justification::centredLeft, true);
    }

    static constexpr int leftPadding = margin;
    static constexpr int padding = 8;
    static constexpr int noteColumn = 58;
    static constexpr int cardWidth = 114;
    static constexpr int cardHeight = 66;

    const FingeringChartView& view;
    const std::vector<KeySlot>& slots;
    std::vector<quill::ChartNote> chart;
    std::vector<Row> rows;
};

//==============================================================================
FingeringChartView::FingeringChartView (const quill::Instrument& instrumentToShow, KeyPoll poll,
                                        std::vector<std::vector<std::string>> layoutRows, KeyReading reading)
    : instrument (instrumentToShow),
      keyPoll (std::move (poll)),
      slots (slotsFor (std::move (layoutRows), reading)),
      list (std::make_unique<ReferenceList> (*this, slots, quill::fingeringChart (instrumentToShow.fingeringMap())))
{
    setOpaque (true);
    // The chart never takes the keys: they belong to the instrument's window.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    addMouseListener (this, true);

    viewport.setViewedComponent (list.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.setWantsKeyboardFocus (false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, textColour.withAlpha (0.6f));
    addAndMakeVisible (viewport);

    live = readLiveState();
    setSize (preferredWidth, liveViewHeight + 360);
}

FingeringChartView::~FingeringChartView()
{
    viewport.setViewedComponent (nullptr, false);
}

void FingeringChartView::mouseDown (const juce::MouseEvent&)
{
    // A click anywhere in the chart (the list, its scroll bar) gives this window the window
    // system's focus. JUCE's focus callbacks never see that, since nothing here wants the keys.
    if (onClick != nullptr)
        onClick();
}

void FingeringChartView::visibilityChanged()
{
    followKeys (isVisible() && (getParentComponent() == nullptr || getParentComponent()->isVisible()));
}

void FingeringChartView::followKeys (bool shouldFollow)
{
    if (! shouldFollow)
    {
        stopTimer();
        return;
    }

    if (! isTimerRunning())
    {
        refresh();
        startTimer (30);
    }
}

void FingeringChartView::refresh()
{
    auto now = readLiveState();

    if (now == live)
        return;

    live = std::move (now);
    repaint (0, 0, getWidth(), liveViewHeight);
}

FingeringChartView::LiveState FingeringChartView::readLiveState() const
{
    LiveState state;

    if (keyPoll)
        for (auto code : keyPoll())
            if (auto name = quill::keyNameForCode (code); ! name.empty())
                state.downKeys.insert (name);

    const auto& in = instrument;

    if (in.sounding.currentNote() != -1)
        state.noteText = noteText (in.sounding.currentNote());
    else if (in.sounding.noteHold.isOn() && in.sounding.noteHold.note() != -1)
        state.noteText = noteText (in.sounding.noteHold.note());
    else if (in.sounding.qHold.isOn() && in.sounding.qHold.note() != -1)
        state.noteText = noteText (in.sounding.qHold.note());

    const auto& key = in.settings.transposition;
    juce::String transposition = "CONCERT";

    if (key.isEbAlto())
        transposition = "Eb ALTO +" + juce::String (key.semitones());
    else if (key.isBbTenor())
        transposition = "Bb TENOR +" + juce::String (key.semitones());
    else if (! key.isConcert())
        transposition = "KEY +" + juce::String (key.semitones());

    const auto octave = in.heldKeys.globalOctaveShift();
    const auto heldSuffix = [] (int note) { return note != -1 ? " " + juce::String (quill::Instrument::noteNameFor (note)) : juce::String(); };

    state.chips = {
        { transposition, ! key.isConcert() },
        { "OCTAVE " + juce::String (octave > 0 ? "+" : "") + juce::String (octave), octave != 0 },
        { "BASS ROW", in.settings.bassRowMode },
        { "HOLD" + (in.sounding.noteHold.isOn() ? heldSuffix (in.sounding.noteHold.note()) : juce::String()), in.sounding.noteHold.isOn() },
        { "Q HOLD" + (in.sounding.qHold.isOn() ? heldSuffix (in.sounding.qHold.note()) : juce::String()), in.sounding.qHold.isOn() },
    };

    // With breath play on, the breath's source and level; lit while the breath sounds the notes.
    if (in.settings.breathSource != quill::BreathSource::off)
        state.chips.push_back ({ "BREATH " + juce::String (quill::breathSourceName (in.settings.breathSource)).toUpperCase()
                                     + " " + juce::String (in.breath.level()),
                                 in.breath.breathing() });

    return state;
}

juce::StringArray FingeringChartView::activeStates() const
{
    juce::StringArray texts;

    for (const auto& chip : live.chips)
        if (chip.on)
            texts.add (chip.text);

    return texts;
}

juce::Component& FingeringChartView::referenceList() noexcept
{
    return *list;
}

juce::Rectangle<float> FingeringChartView::keyboardArea() const
{
    const auto width = 12.5f * liveKeyUnit;
    return { ((float) getWidth() - width) / 2.0f, 52.0f, width, 5.0f * liveKeyUnit };
}

juce::Rectangle<int> FingeringChartView::liveKeyBounds (const std::string& keyName) const
{
    for (const auto& slot : slots)
        if (slot.name == keyName)
            return scaled (slot.bounds, keyboardArea().getTopLeft(), liveKeyUnit).reduced (3.0f).getSmallestIntegerContainer();

    return {};
}

std::string FingeringChartView::labelFor (const std::string& keyName) const
{
    for (const auto& slot : slots)
        if (slot.name == keyName)
            return slot.shown();

    return keyName;
}

std::string FingeringChartView::captionFor (const quill::KeySet& keys) const
{
    std::string text;

    for (const auto& key : quill::inKeyboardOrder (keys))
    {
        if (! text.empty())
            text += ' ';

        text += labelFor (key);
    }

    return text;
}

void FingeringChartView::resized()
{
    viewport.setBounds (0, liveViewHeight, getWidth(), juce::jmax (0, getHeight() - liveViewHeight));
    list->layOut (viewport.getWidth() - viewport.getScrollBarThickness());
}

void FingeringChartView::paint (juce::Graphics& g)
{
    const auto width = getWidth();

    g.fillAll (backgroundColour);
    g.setColour (textColour);
    g.setFont (getOrbitronFont (18.0f, true));
    g.drawText ("FINGERING CHART", margin, 14, width - 2 * margin, 26, juce::Justification::centredLeft, true);
    g.setColour (textColour.withAlpha (0.7f));
    g.setFont (getOrbitronFont (11.0f, false));
    g.drawText ("F1 closes", margin, 14, width - 2 * margin, 26, juce::Justification::centredRight, true);

    paintLiveKeyboard (g);

    // The note the keys play, as the instrument resolved it.
    const juce::Rectangle<int> noteArea (margin, 258, width - 2 * margin, 48);

    if (live.noteText.isNotEmpty())
    {
        g.setColour (textColour);
        g.setFont (getOrbitronFont (40.0f, true));
        g.drawText (live.noteText, noteArea, juce::Justification::centred, true);
    }
    else
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 0x66));
        g.setFont (getOrbitronFont (18.0f, false));
        g.drawText ("hold a fingering", noteArea, juce::Justification::centred, true);
    }

    // The modes, each a chip that is filled while it is on.
    const auto chipCount = (int) live.chips.size();
    const auto chipWidth = (width - 2 * margin - (chipCount - 1) * 8) / juce::jmax (1, chipCount);

    for (int i = 0; i < chipCount; ++i)
    {
        const auto& chip = live.chips[(std::size_t) i];
        const juce::Rectangle<float> area ((float) (margin + i * (chipWidth + 8)), 314.0f, (float) chipWidth, 24.0f);

        if (chip.on)
        {
            g.setColour (textColour);
            g.fillRoundedRectangle (area, 4.0f);
            g.setColour (litTextColour);
        }
        else
        {
            g.setColour (textColour.withAlpha (0.55f));
            g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
            g.setColour (textColour.withAlpha (0.8f));
        }

        g.setFont (getOrbitronFont (11.0f, chip.on));
        g.drawFittedText (chip.text, area.toNearestInt().reduced (4, 0), juce::Justification::centred, 1, 0.8f);
    }

    g.setColour (textColour);
    g.setFont (getOrbitronFont (13.0f, true));
    g.drawText ("EVERY NOTE", margin, 348, 110, 18, juce::Justification::centredLeft, true);
    g.setColour (textColour.withAlpha (0.75f));
    g.setFont (getOrbitronFont (11.0f, false));
    const juce::String order ("from silence, low to high; main fingering first, then alternatives (alt)");
    g.drawText (playsAnotherMap (instrument) ? juce::String::fromUTF8 (instrument.fingeringMap().name.c_str()) + ": " + order : order,
                margin + 110, 348, width - 2 * margin - 110, 18, juce::Justification::centredLeft, true);
}

void FingeringChartView::paintLiveKeyboard (juce::Graphics& g) const
{
    const auto origin = keyboardArea().getTopLeft();

    for (const auto& slot : slots)
    {
        const auto bounds = scaled (slot.bounds, origin, liveKeyUnit).reduced (3.0f);
        const auto lit = ! slot.name.empty() && live.downKeys.count (slot.name) > 0;

        if (lit)
        {
            g.setColour (textColour);
            g.fillRoundedRectangle (bounds, 5.0f);
        }
        else if (isFingeringKey (instrument.groups, slot.name))
        {
            g.setColour (fingeringKeyColour);
            g.fillRoundedRectangle (bounds, 5.0f);
        }
        else if (isModeKey (instrument.groups, slot.name))
        {
            g.setColour (modeKeyColour);
            g.fillRoundedRectangle (bounds, 5.0f);
        }
        else
        {
            g.setColour (textColour.withAlpha (0.3f));
            g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);
        }

        const auto used = isFingeringKey (instrument.groups, slot.name) || isModeKey (instrument.groups, slot.name);
        g.setColour (lit ? litTextColour : textColour.withAlpha (used ? 1.0f : 0.45f));
        g.setFont (getOrbitronFont (slot.shown().size() > 1 ? 13.0f : 16.0f, lit));
        g.drawText (juce::String::fromUTF8 (slot.shown().c_str()), bounds, juce::Justification::centred, true);
    }
}

//==============================================================================
FingeringChartWindow::FingeringChartWindow (const quill::Instrument& instrument, FingeringChartView::KeyPoll keyPoll,
                                            std::vector<std::vector<std::string>> layoutRows,
                                            std::function<void()> focused, KeyReading reading)
    : juce::DocumentWindow (playsAnotherMap (instrument)
                                ? "quillhorn1 fingering chart: " + juce::String::fromUTF8 (instrument.fingeringMap().name.c_str())
                                : juce::String ("quillhorn1 fingering chart"),
                            backgroundColour, DocumentWindow::closeButton, false),
      view (instrument, std::move (keyPoll), std::move (layoutRows), reading),
      onFocused (std::move (focused))
{
    view.onClick = [this]
    {
        if (onFocused)
            onFocused();
    };

    setUsingNativeTitleBar (true);
    // Nothing in here takes the keys, so the main component stays JUCE's focused component
    // even while this window holds the window system's focus.
    setWantsKeyboardFocus (false);
    setContentNonOwned (&view, true);
    setResizable (true, false);
    setResizeLimits (FingeringChartView::preferredWidth, FingeringChartView::liveViewHeight + 120,
                     FingeringChartView::preferredWidth, 4000);

    // Added here rather than by the base class, so that the window is made with this class's
    // style flags.
    addToDesktop();
    WindowFocus::neverTakeFocus (*this);
}

FingeringChartWindow::~FingeringChartWindow()
{
    clearContentComponent();
}

int FingeringChartWindow::getDesktopWindowStyleFlags() const
{
    // Not a window that takes key presses: showing it leaves the focus where it is.
    return juce::DocumentWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIgnoresKeyPresses;
}

FingeringChartWindow::Placement FingeringChartWindow::placeBeside (juce::Rectangle<int> owner,
                                                                  juce::Rectangle<int> screen, int width)
{
    const auto fullHeight = juce::jmin (FingeringChartView::liveViewHeight + 380, screen.getHeight() - 40);
    const auto smallestHeight = FingeringChartView::liveViewHeight + 120;
    const auto topBeside = [&] (juce::Rectangle<int> ownerBounds)
    {
        return juce::jlimit (screen.getY(), juce::jmax (screen.getY(), screen.getBottom() - fullHeight), ownerBounds.getY());
    };

    // Beside the owner as it is: right, then left.
    if (owner.getRight() + gap + width <= screen.getRight())
        return { { owner.getRight() + gap, topBeside (owner), width, fullHeight }, owner };

    if (owner.getX() - gap - width >= screen.getX())
        return { { owner.getX() - gap - width, topBeside (owner), width, fullHeight }, owner };

    // Side by side once the owner moves: the chart at the screen's right edge, the owner just
    // left of it (kept on the screen).
    if (owner.getWidth() + gap + width <= screen.getWidth())
    {
        const auto chartX = screen.getRight() - width;
        auto moved = owner.withX (juce::jmax (screen.getX(), chartX - gap - owner.getWidth()));
        return { { chartX, topBeside (moved), width, fullHeight }, moved };
    }

    // Below, else above, with a shorter list.
    const auto x = juce::jlimit (screen.getX(), juce::jmax (screen.getX(), screen.getRight() - width), owner.getX());
    const auto roomBelow = screen.getBottom() - (owner.getBottom() + gap);
    const auto roomAbove = owner.getY() - gap - screen.getY();

    if (roomBelow >= smallestHeight)
        return { { x, owner.getBottom() + gap, width, juce::jmin (fullHeight, roomBelow) }, owner };

    if (roomAbove >= smallestHeight)
    {
        const auto height = juce::jmin (fullHeight, roomAbove);
        return { { x, owner.getY() - gap - height, width, height }, owner };
    }

    return { { screen.getRight() - width, topBeside (owner), width, fullHeight }, owner };
}

juce::Rectangle<int> FingeringChartWindow::showBeside (juce::Rectangle<int> owner)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (owner);
    const auto screen = display != nullptr ? display->userArea : owner;

    const auto placement = placeBeside (owner, screen, getWidth());
    setBounds (placement.chart);
    setVisible (true);
    return placement.owner;
}

void FingeringChartWindow::closeButtonPressed()
{
    setVisible (false);

    // With a window manager, a click on the close button may have given this window the focus.
    if (onFocused)
        onFocused();
}

void FingeringChartWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();

    // A hidden window's content keeps its own visibility, so the view is told here.
    view.followKeys (isVisible());
}


