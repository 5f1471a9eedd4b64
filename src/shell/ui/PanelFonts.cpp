#include "shell/ui/PanelFonts.h"

#include "QuillFonts.h"
#include "shell/ui/OrbitronFont.h"
#include "shell/ui/OrbitronTypefaces.h"

#include <exception>

namespace PanelFonts
{
namespace
{
    const char* const bundleList[] = {
        "Orbitron-Regular.ttf",
        "static/Orbitron-Regular.ttf",
        "Fonts/Orbitron-Regular.ttf",
        "Fonts/static/Orbitron-Regular.ttf",
        "../Resources/Orbitron-Regular.ttf",
        "../Resources/Fonts/Orbitron-Regular.ttf",
        "../Resources/Fonts/static/Orbitron-Regular.ttf"
    };

    constexpr int appRelativeListSize = 4; // the first entries of the bundle list

    const char* const explicitList[] = {
        "Contents/Resources/Orbitron/Orbitron-VariableFont_wght.ttf",
        "Contents/Resources/Orbitron/static/Orbitron-Regular.ttf",
        "Contents/Resources/Fonts/Orbitron-Regular.ttf",
        "../Resources/Orbitron/Orbitron-VariableFont_wght.ttf",
        "../Resources/Orbitron/static/Orbitron-Regular.ttf"
    };

    const char* const beginLine = "*** FONT LOADING DEBUG ***";
    const char* const endLine = "*** END FONT LOADING DEBUG ***";
    const char* const finalCheckLine = "FINAL FONT CHECK: Using system LookAndFeel settings";

    class Logger
    {
    public:
        explicit Logger (quill::LogSink& s) : sink (s) {}
        void operator() (const juce::String& line)
        {
            // A quiet log keeps a failing font's lines and skips the rest of the survey.
            if (sink.quiet() && ! line.containsIgnoreCase ("error") && ! line.containsIgnoreCase ("warning"))
                return;

            sink.writeLine (line.toStdString());
        }

    private:
        quill::LogSink& sink;
    };

    bool exists (const juce::File& path)
    {
        return path.getFullPathName().isNotEmpty() && path.exists();
    }

    /** Reads the font file and creates a typeface from it; nullptr when the file cannot be read
        or holds no usable face. */
    juce::Typeface::Ptr loadFont (const juce::File& path, bool bold)
    {
        juce::MemoryBlock data;

        if (! path.existsAsFile() || ! path.loadFileAsData (data) || data.getSize() == 0)
            return nullptr;

        return OrbitronTypefaces::createFromData (data.getData(), data.getSize(), bold);
    }

    /** The name of the face the font actually resolves to, which is empty or another family's
        when the system has no face of the requested name. */
    juce::String resolvedTypefaceName (const juce::Font& font)
    {
        const auto typeface = font.getTypefacePtr();
        return typeface != nullptr ? typeface->getName() : juce::String();
    }

    bool passesNameTest (const juce::Font& font)
    {
        return resolvedTypefaceName (font).containsIgnoreCase ("orbitron");
    }

    juce::File firstExisting (const juce::File& preferred, const juce::File& second, const juce::File& otherwise)
    {
        if (exists (preferred))
            return preferred;

        if (exists (second))
            return second;

        return otherwise;
    }

    /** Steps 2 to 4 of the first pass: a font file beside the application. */
    bool loadFromApplicationFolder (Logger& log, const juce::File& applicationFile)
    {
        log ("Attempting to load fonts from app bundle resources...");

        const auto applicationFolder = applicationFile.getParentDirectory();
        const auto contentsResources = applicationFolder.getChildFile ("Contents/Resources");
        const auto resourcesFolder = firstExisting (applicationFolder.getChildFile ("Resources"),
                                                    contentsResources, applicationFolder);
        const auto fontsFolder = exists (resourcesFolder.getChildFile ("Fonts")) ? resourcesFolder.getChildFile ("Fonts")
                                                                                   : resourcesFolder;

        juce::File found;

        const auto search = [&] (const juce::File& base, int count, const char* checkingText, const char* foundText)
        {
            for (int i = 0; i < count && found == juce::File(); ++i)
            {
                const auto path = base.getChildFile (bundleList[i]);
                log (checkingText + path.getFullPathName());

                if (exists (path))
                {
                    log (foundText + path.getFullPathName());
                    found = path;
                }
            }
        };

        const int bundleListSize = (int) std::size (bundleList);
        search (fontsFolder, bundleListSize, "- Checking font at: ", "- FOUND FONT at: ");
        search (fontsFolder.getParentDirectory(), bundleListSize,
                "- Checking parent dir font at: ", "- FOUND FONT in parent dir at: ");
        search (contentsResources, appRelativeListSize,
                "- Checking app-relative font at: ", "- FOUND FONT in app bundle at: ");

        if (found == juce::File())
        {
            log ("- Font file not found in app bundle resources");
            return false;
        }

        if (loadFont (found, false) == nullptr)
            return false;

        OrbitronTypefaces::setDefaultSansSerifTypefaceName ("Orbitron");
        log ("- Successfully loaded Orbitron from app bundle resource");

        const auto boldFile = fontsFolder.getChildFile ("Orbitron-Bold.ttf");

        if (exists (boldFile) && loadFont (boldFile, true) != nullptr)
            log ("- Successfully loaded Orbitron-Bold from app bundle");

        return true;
    }

    /** Step 5 of the first pass: the embedded faces. */
    bool loadFromEmbeddedData (Logger& log)
    {
        log ("Loading fonts from binary data...");

        try
        {
            log ("- Binary font data available - OrbitronRegular_ttf size: "
                 + juce::String (BinaryData::OrbitronRegular_ttfSize));

            if (OrbitronTypefaces::createFromEmbedded (false) == nullptr)
            {
                log ("- Failed to create typeface from binary data");
                return false;
            }

            OrbitronTypefaces::setDefaultSansSerifTypefaceName ("Orbitron");
            log ("- Successfully registered Orbitron-Regular from binary data");

            if (OrbitronTypefaces::createFromEmbedded (true) != nullptr)
                log ("- Successfully loaded Orbitron-Bold from binary data");

            return true;
        }
        catch (const std::exception& e)
        {
            log (juce::String ("- Exception in binary data font registration: ") + e.what());
            return false;
        }
    }

    /** Step 6 of the first pass: an Orbitron installed on the system. */
    bool findInSystem (Logger& log)
    {
        log ("Checking for Orbitron font in system...");

        const juce::Font font ("Orbitron", 12.0f, juce::Font::plain);

        if (! passesNameTest (font))
        {
            log ("- Orbitron not found in system fonts");
            return false;
        }

        log ("- Found Orbitron as system font: " + resolvedTypefaceName (font));
        OrbitronTypefaces::setDefaultSansSerifTypefaceName ("Orbitron");
        return true;
    }

    /** Step 7 of the first pass: font files at fixed places inside the application bundle. */
    bool registerExplicitFiles (Logger& log, const juce::File& applicationFile)
    {
        log ("Trying explicit custom font registration method...");
        log ("- App location: " + applicationFile.getFullPathName());

        for (const auto* entry : explicitList)
        {
            const auto path = applicationFile.getChildFile (entry);
            log ("- Checking font at: " + path.getFullPathName());

            if (! path.existsAsFile())
                continue;

            log ("- FOUND FONT: " + path.getFullPathName());

            if (loadFont (path, false) != nullptr)
            {
                log ("- Successfully registered font from: " + path.getFullPathName());
                return true;
            }
        }

        return false;
    }

    void logFinalCheck (Logger& log)
    {
        log (endLine);
        log (finalCheckLine);
    }
}

void runFirstDiscoveryPass (quill::LogSink& sink, const juce::File& applicationFile)
{
    Logger log (sink);
    bool loaded = false;

    log (beginLine);
    log (beginLine);
    log ("macOS Font Loading Diagnostic - Please share this output");

    try
    {
        loaded = loadFromApplicationFolder (log, applicationFile);
    }
    catch (const std::exception& e)
    {
        log (juce::String ("- Exception in app bundle font loading: ") + e.what());
    }

    if (! loaded)
        loaded = loadFromEmbeddedData (log);

    if (! loaded)
        loaded = findInSystem (log);

    if (! loaded)
        loaded = registerExplicitFiles (log, applicationFile);

    logFinalCheck (log);

    if (! loaded)
    {
        const juce::Font font ("Orbitron", 12.0f, juce::Font::plain);

        if (passesNameTest (font))
        {
            const auto name = resolvedTypefaceName (font);
            log ("- Found Orbitron in system fonts: " + name);
            OrbitronTypefaces::setDefaultSansSerifTypefaceName (name);
        }
        else
        {
            log ("WARNING: Could not register Orbitron font!");
            OrbitronTypefaces::setDefaultSansSerifTypefaceName (juce::Font::getDefaultMonospacedFontName());
            log ("Using system fallback font instead");
        }
    }

    logFinalCheck (log);
    log ("Testing font instances for distribution compatibility...");

    const juce::Font testFont1 ("Orbitron", 12.0f, juce::Font::bold);
    log ("- Test font 1: " + testFont1.getTypefaceName());

    const auto boldFace = OrbitronTypefaces::createFromEmbedded (true);
    const bool valid = boldFace != nullptr && juce::Font (boldFace).getHeight() > 0.0f;
    log (juce::String ("- Test font 2: ") + (valid ? "Valid font object" : "Invalid font object"));
}

void runFirstDiscoveryPass (quill::LogSink& sink)
{
    runFirstDiscoveryPass (sink, juce::File::getSpecialLocation (juce::File::currentApplicationFile));
}

void runSecondDiscoveryPass (quill::LogSink& sink, const juce::StringArray& typefaceNames,
                             const juce::File& applicationFile, const juce::File& workingFolder)
{
    Logger log (sink);

    log (beginLine);
    log ("Checking for Orbitron font...");

    bool found = false;

    for (const auto& name : typefaceNames)
    {
        if (! name.containsIgnoreCase ("orbitron"))
            continue;

        log ("- Found Orbitron variant: " + name);
        OrbitronTypefaces::setDefaultSansSerifTypefaceName (name);
        found = true;
    }

    if (! found)
    {
        log ("Orbitron font not found - will use fallback in getOrbitronFont()");

        const auto resourcesFile = applicationFile.getChildFile ("../Resources/Orbitron-Regular.ttf");
        const auto projectFile = workingFolder.getChildFile ("Orbitron/static/Orbitron-Regular.ttf");

        if (exists (resourcesFile))
            log ("Found font file in resources (might be available after app restart): " + resourcesFile.getFullPathName());
        else if (exists (projectFile))
            log ("Found font in project dir (development only): " + projectFile.getFullPathName());
        else
            log ("No Orbitron font file found in resources or project!");
    }

    logFinalCheck (log);
}

void runSecondDiscoveryPass (quill::LogSink& sink)
{
    runSecondDiscoveryPass (sink, juce::Font::findAllTypefaceNames(),
                            juce::File::getSpecialLocation (juce::File::currentApplicationFile),
                            juce::File::getCurrentWorkingDirectory());
}

void setUp (juce::Font& noteFont, juce::Font& hintFont, juce::Font& labelFont)
{
    if (const auto bold = OrbitronTypefaces::createFromEmbedded (true))
        noteFont = juce::Font (bold).withHeight (64.0f);
    else
        noteFont = getOrbitronFont (64.0f, true);

    if (const auto regular = OrbitronTypefaces::createFromEmbedded (false))
    {
        hintFont = juce::Font (regular).withHeight (24.0f);
        labelFont = juce::Font (regular).withHeight (13.0f);
    }
    else
    {
        hintFont = getOrbitronFont (24.0f, false);
        labelFont = getOrbitronFont (13.0f, false);
    }
}

} // namespace PanelFonts
