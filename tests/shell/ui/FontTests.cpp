#include "ShellTestSupport.h"

#include "QuillFonts.h"
#include "TestSupport.h"
#include "shell/ui/OrbitronFont.h"
#include "shell/ui/OrbitronTypefaces.h"
#include "shell/ui/PanelFonts.h"

#include <algorithm>

using namespace quill::shelltest;

namespace
{

juce::File testFontFile (const char* name)
{
    return juce::File (QUILL_TEST_FONT_DIR).getChildFile (name);
}

class FontTest : public testing::Test
{
protected:
    void SetUp() override { resetFontsToStartupState(); }
    void TearDown() override { resetFontsToStartupState(); }
};

//==============================================================================
// Name resolution: on Linux a face made from memory is not findable by name, so without the
// resolving look and feel all of these would draw nothing.

TEST_F (FontTest, OrbitronByNameAndTheDefaultFontDrawInTheEmbeddedFaces)
{
    struct Case { const char* what; juce::Font font; const char* style; };

    const Case cases[] = {
        { "named, plain",      juce::Font ("Orbitron", 13.0f, juce::Font::plain), "Regular" },
        { "named, bold",       juce::Font ("Orbitron", 28.0f, juce::Font::bold),  "Bold" },
        { "default, plain",    juce::Font (13.0f),                                "Regular" },
        { "default, bold",     juce::Font (18.0f, juce::Font::bold),              "Bold" },
        { "getOrbitronFont",   getOrbitronFont (28.0f, true),                     "Bold" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (resolvedName (c.font), "Orbitron");
        EXPECT_EQ (resolvedStyle (c.font), c.style);
        EXPECT_GT (inkPixels (renderText (c.font, "quillhorn1")), 100);
    }
}

TEST_F (FontTest, NamesThatResolveToNoFaceDrawInTheSystemSansSerif)
{
    // No kept face at all (the embedded data unusable), and a family the system lacks.
    OrbitronTypefaces::uninstall();
    OrbitronTypefaces::install();
    OrbitronTypefaces::setDefaultSansSerifTypefaceName ("Orbitron");

    for (const auto& font : { juce::Font ("Orbitron", 13.0f, juce::Font::plain), juce::Font (13.0f),
                              juce::Font ("Helvetica", 13.0f, juce::Font::plain),
                              juce::Font ("No Such Family", 13.0f, juce::Font::bold) })
    {
        SCOPED_TRACE (font.getTypefaceName().toStdString());
        EXPECT_GT (inkPixels (renderText (font, "press keys to play")), 100);
    }
}

TEST_F (FontTest, TheMonospacedPlaceholderAsDefaultNameStillDraws)
{
    OrbitronTypefaces::setDefaultSansSerifTypefaceName (juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (OrbitronTypefaces::getDefaultSansSerifTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_GT (inkPixels (renderText (juce::Font (13.0f), "LATENCY")), 50);
}

TEST_F (FontTest, BytesThatHoldNoFontAreRefusedWithoutHarm)
{
    const juce::String notAFont ("this is not a font file, only some text pretending to be one");
    const char zeros[64] = {};

    EXPECT_EQ (OrbitronTypefaces::createFromData (notAFont.toRawUTF8(), notAFont.getNumBytesAsUTF8(), false), nullptr);
    EXPECT_EQ (OrbitronTypefaces::createFromData (zeros, sizeof (zeros), true), nullptr);
    EXPECT_EQ (OrbitronTypefaces::createFromData (nullptr, 0, false), nullptr);

    // The kept faces are untouched.
    EXPECT_EQ (resolvedStyle (juce::Font ("Orbitron", 13.0f, juce::Font::plain)), "Regular");
    EXPECT_EQ (resolvedStyle (juce::Font ("Orbitron", 13.0f, juce::Font::bold)), "Bold");
}

TEST_F (FontTest, AFaceReadFromAFileIsNotReplacedByTheEmbeddedOne)
{
    // The bold file stands in for a regular face, so which one resolves is visible by style.
    juce::MemoryBlock data;
    ASSERT_TRUE (testFontFile ("Orbitron-Bold.ttf").loadFileAsData (data));

    ASSERT_NE (OrbitronTypefaces::createFromData (data.getData(), data.getSize(), false), nullptr);
    EXPECT_NE (OrbitronTypefaces::createFromEmbedded (false), nullptr);

    EXPECT_EQ (resolvedStyle (juce::Font ("Orbitron", 13.0f, juce::Font::plain)), "Bold");
}

TEST_F (FontTest, EmbeddedBlocksAreTheRealFontFiles)
{
    EXPECT_EQ (BinaryData::OrbitronRegular_ttfSize, (int) testFontFile ("Orbitron-Regular.ttf").getSize());
    EXPECT_EQ (BinaryData::OrbitronBold_ttfSize, (int) testFontFile ("Orbitron-Bold.ttf").getSize());
}

//==============================================================================
TEST_F (FontTest, GetOrbitronFontLogsItsChoiceAtMostOnce)
{
    testing::internal::CaptureStdout();

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (resolvedName (getOrbitronFont (12.0f + (float) i, i % 2 == 0)), "Orbitron");
    }

    const auto output = testing::internal::GetCapturedStdout();
    const juce::StringArray lines = juce::StringArray::fromLines (output);
    int usingLines = 0;

    for (const auto& line : lines)
    {
        EXPECT_FALSE (line.startsWith ("USING FALLBACK FONT: ")) << line;
        usingLines += line.startsWith ("Using Orbitron font: ") ? 1 : 0;
    }

    // Earlier tests in this process may have logged it already; it never appears twice.
    EXPECT_LE (usingLines, 1) << output;
}

TEST_F (FontTest, GetOrbitronFontUsesTheEmbeddedFaceWhenTheNameDoesNotResolve)
{
    // Without the resolving look and feel the name "Orbitron" finds no face on Linux.
    OrbitronTypefaces::uninstall();

    const auto font = getOrbitronFont (28.0f, true);

    EXPECT_EQ (font.getHeight(), 28.0f);
    EXPECT_EQ (resolvedName (font), "Orbitron");
    EXPECT_EQ (resolvedStyle (font), "Bold");
    EXPECT_GT (inkPixels (renderText (font, "quillhorn1")), 100);
}

TEST_F (FontTest, PanelFontsComeFromTheEmbeddedFaces)
{
    juce::Font noteFont, hintFont, labelFont;
    PanelFonts::setUp (noteFont, hintFont, labelFont);

    EXPECT_EQ (noteFont.getHeight(), 64.0f);
    EXPECT_EQ (resolvedStyle (noteFont), "Bold");
    EXPECT_EQ (hintFont.getHeight(), 24.0f);
    EXPECT_EQ (resolvedStyle (hintFont), "Regular");
    EXPECT_EQ (labelFont.getHeight(), 13.0f);
    EXPECT_EQ (resolvedStyle (labelFont), "Regular");

    for (const auto& font : { noteFont, hintFont, labelFont })
        EXPECT_GT (inkPixels (renderText (font, "c#3")), 50);
}

//==============================================================================
// The discovery passes, run against a scratch folder standing in for the installation.

class FontDiscoveryTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        ASSERT_TRUE (appFolder.createDirectory().wasOk());
        OrbitronTypefaces::uninstall(); // as before start-up registration: nothing kept
        OrbitronTypefaces::install();
    }

    void TearDown() override
    {
        FontTest::TearDown();
        scratch.deleteRecursively();
    }

    void place (const char* relativePath, const juce::File& source)
    {
        const auto target = appFolder.getChildFile (relativePath);
        ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (source.copyFileTo (target));
    }

    juce::String path (const juce::File& base, const char* relative) const
    {
        return base.getChildFile (relative).getFullPathName();
    }

    std::vector<std::string> runFirstPass()
    {
        quill::test::CapturedLog log;
        PanelFonts::runFirstDiscoveryPass (log, applicationFile);
        return log.lines;
    }

    static std::vector<std::string> toStd (const juce::StringArray& lines)
    {
        std::vector<std::string> out;
        for (const auto& line : lines)
            out.push_back (line.toStdString());
        return out;
    }

    const juce::File scratch { juce::File::createTempFile ("quill-fonts") };
    const juce::File root { scratch.getChildFile ("root") };       // the application folder's parent
    const juce::File appFolder { root.getChildFile ("app") };
    const juce::File applicationFile { appFolder.getChildFile ("quillhorn1") };

    const char* const bundleList[7] = {
        "Orbitron-Regular.ttf", "static/Orbitron-Regular.ttf", "Fonts/Orbitron-Regular.ttf",
        "Fonts/static/Orbitron-Regular.ttf", "../Resources/Orbitron-Regular.ttf",
        "../Resources/Fonts/Orbitron-Regular.ttf", "../Resources/Fonts/static/Orbitron-Regular.ttf"
    };

    const juce::StringArray closingLines {
        "*** END FONT LOADING DEBUG ***", "FINAL FONT CHECK: Using system LookAndFeel settings",
        "*** END FONT LOADING DEBUG ***", "FINAL FONT CHECK: Using system LookAndFeel settings",
        "Testing font instances for distribution compatibility...",
        "- Test font 1: Orbitron",
        "- Test font 2: Valid font object"
    };
};

TEST_F (FontDiscoveryTest, WithNoFontFilesBesideTheAppEveryPlaceIsCheckedThenTheEmbeddedDataLoads)
{
    juce::StringArray expected { "*** FONT LOADING DEBUG ***", "*** FONT LOADING DEBUG ***",
                                 "macOS Font Loading Diagnostic - Please share this output",
                                 "Attempting to load fonts from app bundle resources..." };

    // No Resources folder: the application folder is the fonts folder.
    for (auto* entry : bundleList)
        expected.add ("- Checking font at: " + path (appFolder, entry));
    for (auto* entry : bundleList)
        expected.add ("- Checking parent dir font at: " + path (root, entry));
    for (int i = 0; i < 4; ++i)
        expected.add ("- Checking app-relative font at: " + path (appFolder.getChildFile ("Contents/Resources"), bundleList[i]));

    expected.addArray (juce::StringArray {
        "- Font file not found in app bundle resources",
        "Loading fonts from binary data...",
        "- Binary font data available - OrbitronRegular_ttf size: " + juce::String (BinaryData::OrbitronRegular_ttfSize),
        "- Successfully registered Orbitron-Regular from binary data",
        "- Successfully loaded Orbitron-Bold from binary data" });
    expected.addArray (closingLines);

    EXPECT_EQ (runFirstPass(), toStd (expected));

    EXPECT_EQ (OrbitronTypefaces::getDefaultSansSerifTypefaceName(), "Orbitron");
    EXPECT_EQ (resolvedStyle (juce::Font (13.0f)), "Regular");
    EXPECT_EQ (resolvedStyle (juce::Font ("Orbitron", 13.0f, juce::Font::bold)), "Bold");
}

TEST_F (FontDiscoveryTest, AFontFileBesideTheAppIsFoundFirstAndLoaded)
{
    // The bold face under the regular name, so that its use is visible by style.
    place ("Orbitron-Regular.ttf", testFontFile ("Orbitron-Bold.ttf"));

    juce::StringArray expected { "*** FONT LOADING DEBUG ***", "*** FONT LOADING DEBUG ***",
                                 "macOS Font Loading Diagnostic - Please share this output",
                                 "Attempting to load fonts from app bundle resources...",
                                 "- Checking font at: " + path (appFolder, "Orbitron-Regular.ttf"),
                                 "- FOUND FONT at: " + path (appFolder, "Orbitron-Regular.ttf"),
                                 "- Successfully loaded Orbitron from app bundle resource" };
    expected.addArray (closingLines);

    EXPECT_EQ (runFirstPass(), toStd (expected));

    EXPECT_EQ (OrbitronTypefaces::getDefaultSansSerifTypefaceName(), "Orbitron");
    EXPECT_EQ (resolvedStyle (juce::Font ("Orbitron", 13.0f, juce::Font::plain)), "Bold");
    EXPECT_EQ (resolvedStyle (juce::Font (13.0f)), "Bold");
}

TEST_F (FontDiscoveryTest, TheSearchGoesOnInTheParentFolderAndTheResourcesFolder)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> files;      // relative to the application folder
        juce::String lastCheck, foundLine;   // the search's last two lines
        bool boldLoaded;
    };

    const auto appResources = appFolder.getChildFile ("Resources");

    const Case cases[] = {
        { "Resources/Fonts with a bold face",
          { "Resources/Fonts/Orbitron-Regular.ttf", "Resources/Fonts/Orbitron-Bold.ttf" },
          "- Checking font at: " + path (appResources, "Fonts/Orbitron-Regular.ttf"),
          "- FOUND FONT at: " + path (appResources, "Fonts/Orbitron-Regular.ttf"), true },
        { "beside the application folder",
          { "../Orbitron-Regular.ttf" },
          "- Checking parent dir font at: " + path (root, "Orbitron-Regular.ttf"),
          "- FOUND FONT in parent dir at: " + path (root, "Orbitron-Regular.ttf"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        appFolder.deleteRecursively();
        root.getChildFile ("Orbitron-Regular.ttf").deleteFile();
        ASSERT_TRUE (appFolder.createDirectory().wasOk());

        for (auto* file : c.files)
            place (file, testFontFile (juce::String (file).endsWith ("Bold.ttf") ? "Orbitron-Bold.ttf" : "Orbitron-Regular.ttf"));

        const auto lines = runFirstPass();
        const auto found = std::find (lines.begin(), lines.end(), c.foundLine.toStdString());
        ASSERT_NE (found, lines.end());
        EXPECT_EQ (*(found - 1), c.lastCheck.toStdString());
        EXPECT_EQ (*(found + 1), "- Successfully loaded Orbitron from app bundle resource");
        EXPECT_EQ (*(found + 2) == "- Successfully loaded Orbitron-Bold from app bundle", c.boldLoaded);
        EXPECT_EQ (std::count (lines.begin(), lines.end(), "Loading fonts from binary data..."), 0);
    }
}

TEST_F (FontDiscoveryTest, AnUnreadableFontFileFallsBackToTheEmbeddedData)
{
    ASSERT_TRUE (appFolder.getChildFile ("Orbitron-Regular.ttf").replaceWithText ("not a font"));

    const auto lines = runFirstPass();
    quill::test::CapturedLog log;
    log.lines = lines;

    EXPECT_TRUE (log.containsInOrder ({ "- FOUND FONT at: " + path (appFolder, "Orbitron-Regular.ttf").toStdString(),
                                        "Loading fonts from binary data...",
                                        "- Successfully registered Orbitron-Regular from binary data" })) << log.dump();
    EXPECT_FALSE (log.contains ("- Successfully loaded Orbitron from app bundle resource"));
    EXPECT_EQ (resolvedStyle (juce::Font ("Orbitron", 13.0f, juce::Font::plain)), "Regular");
}

//==============================================================================
TEST_F (FontDiscoveryTest, SecondPassMakesTheLastOrbitronFamilyTheDefault)
{
    quill::test::CapturedLog log;
    PanelFonts::runSecondDiscoveryPass (log, { "DejaVu Sans", "Orbitron", "Liberation Mono", "orbitron Black" },
                                        applicationFile, root);

    EXPECT_EQ (log.lines, (std::vector<std::string> {
        "*** FONT LOADING DEBUG ***",
        "Checking for Orbitron font...",
        "- Found Orbitron variant: Orbitron",
        "- Found Orbitron variant: orbitron Black",
        "*** END FONT LOADING DEBUG ***",
        "FINAL FONT CHECK: Using system LookAndFeel settings" }));
    EXPECT_EQ (OrbitronTypefaces::getDefaultSansSerifTypefaceName(), "orbitron Black");
}

TEST_F (FontDiscoveryTest, SecondPassWithoutOrbitronPointsAtAFontFileIfThereIsOne)
{
    struct Case { const char* what; const char* file; juce::String line; };

    const Case cases[] = {
        { "in the resources folder", "app/Resources/Orbitron-Regular.ttf",
          "Found font file in resources (might be available after app restart): " + path (appFolder, "Resources/Orbitron-Regular.ttf") },
        { "in the working folder", "Orbitron/static/Orbitron-Regular.ttf",
          "Found font in project dir (development only): " + path (root, "Orbitron/static/Orbitron-Regular.ttf") },
        { "nowhere", nullptr, "No Orbitron font file found in resources or project!" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        appFolder.getChildFile ("Resources").deleteRecursively();
        root.getChildFile ("Orbitron").deleteRecursively();

        if (c.file != nullptr)
        {
            const auto target = root.getChildFile (c.file);
            ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (target.replaceWithText ("font bytes"));
        }

        quill::test::CapturedLog log;
        PanelFonts::runSecondDiscoveryPass (log, { "DejaVu Sans" }, applicationFile, root);

        EXPECT_EQ (log.lines, (std::vector<std::string> {
            "*** FONT LOADING DEBUG ***",
            "Checking for Orbitron font...",
            "Orbitron font not found - will use fallback in getOrbitronFont()",
            c.line.toStdString(),
            "*** END FONT LOADING DEBUG ***",
            "FINAL FONT CHECK: Using system LookAndFeel settings" }));
        EXPECT_EQ (OrbitronTypefaces::getDefaultSansSerifTypefaceName(), "") << "nothing set without a family";
    }
}

} // namespace
