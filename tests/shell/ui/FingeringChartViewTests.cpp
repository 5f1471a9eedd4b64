// The fingering chart's live view, drawn from an instrument played on the test rig (virtual clock,
// real key handlers and resolver): which keys it lights, the note and modes it shows, and the
// keys it places by the active layout. Snapshots are kept under artefacts/ for a look.

#include "ShellTestSupport.h"

#include "TestSupport.h"
#include "shell/main_component/MainComponent.h"
#include "shell/ui/FingeringChartWindow.h"
#include "core/fingering/ShippedMaps.h"

#include <gtest/gtest.h>

namespace
{
    using quill::test::keys;

    juce::File artefactDirectory()
    {
        auto dir = juce::File (QUILL_SHELL_ARTEFACT_DIR);
        dir.createDirectory();
        return dir;
    }

    void keepSnapshot (const juce::Image& image, const juce::String& name)
    {
        const auto file = artefactDirectory().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** A view of the rig's instrument that polls the rig's held keys. */
    struct ChartOnRig
    {
        explicit ChartOnRig (std::vector<std::vector<std::string>> layout = {},
                             KeyReading reading = KeyReading::character)
            : view (rig.instrument, [this] { return rig.poll().downKeyCodes; }, std::move (layout), reading)
        {
            view.setSize (FingeringChartView::preferredWidth, FingeringChartView::liveViewHeight + 360);
        }

        juce::Image snapshot() { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }

        quill::test::Rig rig;
        FingeringChartView view;
    };

    /** A key's fill, read inside its rounded corner and away from its label. */
    juce::Colour keyFill (const juce::Image& image, const juce::Rectangle<int>& key)
    {
        return image.getPixelAt (key.getX() + 5, key.getY() + 5);
    }

    std::vector<std::vector<std::string>> qwertyWithSpace()
    {
        auto rows = quill::qwertyKeyRows();
        rows.push_back ({ "space" });
        return rows;
    }
}

TEST (FingeringChartView, HoldingASDFLightsExactlyThoseKeysAndShowsGSharp3)
{
    ChartOnRig chart;
    chart.rig.press ("asdf");
    chart.rig.advance (200);
    chart.view.refresh();

    EXPECT_EQ (chart.view.litKeys(), keys ("a s d f"));
    EXPECT_EQ (chart.view.liveNoteText(), "g#3 / 68");
    EXPECT_TRUE (chart.view.activeStates().isEmpty());

    const auto image = chart.snapshot();
    keepSnapshot (image, "fingering-chart-asdf");

    for (const auto& row : qwertyWithSpace())
    {
        for (const auto& key : row)
        {
            const auto bounds = chart.view.liveKeyBounds (key);
            ASSERT_FALSE (bounds.isEmpty()) << key;
            const auto lit = keyFill (image, bounds) == juce::Colours::white;
            EXPECT_EQ (lit, keys ("a s d f").count (key) > 0) << key;
        }
    }

    // Letting go: nothing lit, and the note is gone once the instrument has released it.
    chart.rig.releaseAll();
    chart.rig.advance (1000);
    chart.view.refresh();
    EXPECT_TRUE (chart.view.litKeys().empty());
    EXPECT_EQ (chart.view.liveNoteText(), "");
}

TEST (FingeringChartView, ShowsTheKeysOfAChordAsTheyGoDownAndUp)
{
    ChartOnRig chart;

    chart.rig.press ("j");
    chart.view.refresh();
    EXPECT_EQ (chart.view.litKeys(), keys ("j"));

    chart.rig.press ("k_");
    chart.view.refresh();
    EXPECT_EQ (chart.view.litKeys(), keys ("j k space"));

    chart.rig.release ("j");
    chart.view.refresh();
    EXPECT_EQ (chart.view.litKeys(), keys ("k space"));
}

TEST (FingeringChartView, ShowsTheNoteWithTheModesThatMadeIt)
{
    struct Case
    {
        const char* what;
        std::function<void (quill::test::Rig&)> play;
        juce::String note;
        juce::StringArray states;
    };

    const auto playASDF = [] (quill::test::Rig& rig) { rig.press ("asdf"); rig.advance (200); };

    const Case cases[] = {
        { "Eb alto", [&] (auto& rig) { rig.pressKey (56, U'8'); rig.release ("8"); playASDF (rig); },
          "b3 / 71", { "Eb ALTO +3" } },
        { "Bb tenor", [&] (auto& rig) { rig.pressKey (57, U'9'); rig.release ("9"); playASDF (rig); },
          "f#4 / 78", { "Bb TENOR +10" } },
        { "octave up", [&] (auto& rig) { rig.press ("3"); rig.release ("3"); playASDF (rig); },
          "g#4 / 80", { "OCTAVE +1" } },
        { "octave down", [&] (auto& rig) { rig.press ("1"); rig.release ("1"); playASDF (rig); },
          "g#2 / 56", { "OCTAVE -1" } },
        { "bass row", [&] (auto& rig) { rig.pressArrow (quill::KeyCodes::downKey); rig.press ("zxc"); rig.advance (200); },
          "g1 / 43", { "BASS ROW" } },
        { "note hold keeps the note", [&] (auto& rig) { rig.pressArrow (quill::KeyCodes::rightKey); playASDF (rig); rig.releaseAll(); rig.advance (500); },
          "g#3 / 68", { "HOLD g#3" } },
        { "Q hold", [&] (auto& rig) { playASDF (rig); rig.press ("q"); },
          "g#3 / 68", { "Q HOLD g#3" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChartOnRig chart;
        c.play (chart.rig);
        chart.view.refresh();
        EXPECT_EQ (chart.view.liveNoteText(), c.note);
        EXPECT_EQ (chart.view.activeStates(), c.states);
    }
}

TEST (FingeringChartView, DrawsEachKeyWhereTheActiveLayoutHasIt)
{
    // A German layout: z and y trade places, and the key right of l types o umlaut.
    auto german = qwertyWithSpace();
    german[1][5] = "z";
    german[3][0] = "y";
    german[2][9] = "\xc3\xb6";

    ChartOnRig us;
    ChartOnRig de (german);

    EXPECT_EQ (de.view.liveKeyBounds ("z"), us.view.liveKeyBounds ("y"));
    EXPECT_EQ (de.view.liveKeyBounds ("y"), us.view.liveKeyBounds ("z"));
    EXPECT_TRUE (de.view.liveKeyBounds (";").isEmpty());

    // Holding the key that types z lights the key drawn at the German z.
    de.rig.pressKey ('Z', U'z');
    de.view.refresh();
    const auto image = de.snapshot();
    keepSnapshot (image, "fingering-chart-german-z");
    EXPECT_EQ (keyFill (image, de.view.liveKeyBounds ("z")), juce::Colours::white);
    EXPECT_NE (keyFill (image, de.view.liveKeyBounds ("y")), juce::Colours::white);
}

TEST (FingeringChartView, ReadByPositionKeysStayInTheirPlacesAndShowTheLayoutsCharacters)
{
    // AZERTY: a and q, z and w trade places, m sits right of l, the key of US [ is a dead
    // circumflex and the digits are shifted.
    auto french = qwertyWithSpace();
    french[0] = { "&", "\xc3\xa9", "\"", "'", "(", "-", "\xc3\xa8", "_", "\xc3\xa7", "\xc3\xa0", ")", "=" };
    french[1][0] = "a";
    french[1][1] = "z";
    french[1][10] = "^";
    french[2][0] = "q";
    french[2][9] = "m";
    french[3][0] = "w";
    french[3][6] = ",";

    ChartOnRig us;
    ChartOnRig byCharacter (french);
    ChartOnRig byPosition (french, KeyReading::position);

    // By position every key keeps its US place; by character the keys follow the letters.
    for (const auto* key : { "a", "q", "w", "z", "m", ";", "1", "[" })
        EXPECT_EQ (byPosition.view.liveKeyBounds (key), us.view.liveKeyBounds (key)) << key;

    EXPECT_EQ (byCharacter.view.liveKeyBounds ("q"), us.view.liveKeyBounds ("a"));
    EXPECT_TRUE (byCharacter.view.liveKeyBounds ("1").isEmpty());

    struct Case { const char* key; std::string shown; };
    const Case labels[] = {
        { "a", "q" }, { "q", "a" }, { "z", "w" }, { "w", "z" }, { ";", "m" }, { "m", "," },
        { "1", "&" }, { "2", "\xc3\xa9" }, { "[", "^" }, { "s", "s" }, { "space", "space" },
    };

    for (const auto& c : labels)
    {
        EXPECT_EQ (byPosition.view.labelFor (c.key), c.shown) << c.key;
        EXPECT_EQ (us.view.labelFor (c.key), c.key) << c.key;
    }

    // The fingerings are captioned as the player's keys show them.
    EXPECT_EQ (byPosition.view.captionFor (keys ("a s d f")), "q s d f");
    EXPECT_EQ (byPosition.view.captionFor (keys ("z x c space")), "w x c space");
    EXPECT_EQ (byCharacter.view.captionFor (keys ("a s d f")), "a s d f");
    EXPECT_EQ (us.view.captionFor (keys ("a s d f")), "a s d f");

    // Holding the keys the instrument names a s d f lights their US places.
    for (const auto code : { 'A', 'S', 'D', 'F' })
        byPosition.rig.pressKey (code, (char32_t) (code + 0x20));

    byPosition.view.refresh();
    const auto image = byPosition.snapshot();
    keepSnapshot (image, "fingering-chart-azerty-by-position");

    for (const auto* key : { "a", "s", "d", "f" })
        EXPECT_EQ (keyFill (image, byPosition.view.liveKeyBounds (key)), juce::Colours::white) << key;

    EXPECT_NE (keyFill (image, byPosition.view.liveKeyBounds ("q")), juce::Colours::white);
}

TEST (FingeringChartView, TheReferenceListsEveryNoteInRowsThatFitTheWidth)
{
    ChartOnRig chart;
    auto& list = chart.view.referenceList();

    EXPECT_EQ (list.getWidth(), FingeringChartView::preferredWidth - 8);
    EXPECT_GT (list.getHeight(), 35 * 60);

    const auto image = list.createComponentSnapshot (list.getLocalBounds().withHeight (juce::jmin (list.getHeight(), 2400)), true, 1.0f);
    keepSnapshot (image, "fingering-chart-reference");
    EXPECT_GT (quill::shelltest::inkPixels (image), 0);
    keepSnapshot (chart.snapshot(), "fingering-chart-idle");
}

//==============================================================================
TEST (FingeringChartWindow, F1OpensTheChartBesideTheMainWindowAndClosesIt)
{
    MainComponent panel;
    const auto activityBefore = panel.getInstrument().heldKeys.lastKeyActivityTime();

    EXPECT_EQ (panel.getFingeringChart(), nullptr);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::F1Key), &panel));

    auto* chart = panel.getFingeringChart();
    ASSERT_NE (chart, nullptr);
    EXPECT_TRUE (chart->isVisible());
    EXPECT_TRUE (chart->isOnDesktop());
    EXPECT_NE (chart->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses, 0);
    EXPECT_FALSE (chart->getBounds().intersects (panel.getScreenBounds()));

    // F1 is the window's: it never reaches the instrument as a key press.
    EXPECT_EQ (panel.getInstrument().heldKeys.lastKeyActivityTime(), activityBefore);

    // Held down, F1 repeats: the repeats leave the chart open.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::F1Key), &panel));
    EXPECT_EQ (panel.getFingeringChart(), chart);

    // Let go and pressed again, it closes the chart.
    panel.keyStateChanged (false, &panel);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::F1Key), &panel));
    EXPECT_EQ (panel.getFingeringChart(), nullptr);

    // Closed with its close button, F1 opens it again.
    panel.toggleFingeringChart();
    ASSERT_NE (panel.getFingeringChart(), nullptr);
    EXPECT_TRUE (panel.getFingeringChart()->getView().isFollowingKeys());
    panel.getFingeringChart()->closeButtonPressed();
    EXPECT_FALSE (panel.getFingeringChart()->isVisible());
    EXPECT_FALSE (panel.getFingeringChart()->getView().isFollowingKeys()) << "a closed chart still reads the keys";
    panel.toggleFingeringChart();
    ASSERT_NE (panel.getFingeringChart(), nullptr);
    EXPECT_TRUE (panel.getFingeringChart()->isVisible());
    EXPECT_TRUE (panel.getFingeringChart()->getView().isFollowingKeys());
}

//==============================================================================
TEST (FingeringChartWindow, TheChartOfAnotherMapListsThatMapsNotesAndNamesIt)
{
    RunOptions options;
    options.fingeringMap = quill::fingering::shippedMap ("tin-whistle");
    ASSERT_NE (options.fingeringMap, nullptr);
    MainComponent panel (options);
    EXPECT_EQ (panel.getInstrument().fingeringMap().name, "Tin whistle");

    panel.toggleFingeringChart();
    auto* chart = panel.getFingeringChart();
    ASSERT_NE (chart, nullptr);
    EXPECT_EQ (chart->getName(), "quillhorn1 fingering chart: Tin whistle");

    // Thirteen notes, a few with a second fingering (the default map's list is far longer).
    auto& list = chart->getView().referenceList();
    ChartOnRig saxophone;
    EXPECT_LT (list.getHeight(), saxophone.view.referenceList().getHeight() / 3);
    EXPECT_GT (list.getHeight(), 0);
    panel.toggleFingeringChart();

    // The default map's chart keeps its title.
    MainComponent plain;
    plain.toggleFingeringChart();
    ASSERT_NE (plain.getFingeringChart(), nullptr);
    EXPECT_EQ (plain.getFingeringChart()->getName(), "quillhorn1 fingering chart");
    plain.toggleFingeringChart();
}
