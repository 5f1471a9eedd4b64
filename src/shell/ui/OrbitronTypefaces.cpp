#include "shell/ui/OrbitronTypefaces.h"

#include "QuillFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace OrbitronTypefaces
{
namespace
{
    const juce::String orbitronName ("Orbitron");

    struct KeptFaces
    {
        juce::Typeface::Ptr regular, bold;
        bool regularFromFile = false, boldFromFile = false;
        juce::String defaultSansName; // what was last given to setDefaultSansSerifTypefaceName
    };

    KeptFaces& kept()
    {
        static KeptFaces faces;
        return faces;
    }

    /** True when the bytes hold a face that FreeType can open. JUCE's FreeType typeface
        dereferences a face that failed to open, so bad bytes must never reach it. */
    bool isLoadableFontData (const void* data, size_t size)
    {
        if (data == nullptr || size < 12)
            return false;

       #if JUCE_LINUX || JUCE_BSD
        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return false;

        FT_Face face = nullptr;
        const bool opened = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data),
                                                static_cast<FT_Long> (size), 0, &face) == 0;
        if (opened)
            FT_Done_Face (face);

        FT_Done_FreeType (library);
        return opened;
       #else
        return true;
       #endif
    }

    /** A typeface that found no face has no name; drawing with it shows nothing. */
    bool isUsable (const juce::Typeface::Ptr& typeface)
    {
        return typeface != nullptr && typeface->getName().isNotEmpty();
    }

    /** The system's own sans-serif face for the font's size and style. */
    juce::Typeface::Ptr systemSansSerifFor (const juce::Font& font)
    {
        juce::Font f (font);
        f.setTypefaceName (juce::Font::getDefaultSansSerifFontName());
        f.setTypefaceStyle (font.isBold() ? "Bold" : "Regular");
        return juce::Font::getDefaultTypefaceForFont (f);
    }

    /** The default look and feel while the application runs. Fonts are resolved through the
        default look and feel only, so this is where "Orbitron" is mapped to the kept faces. */
    class ResolvingLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
        {
            auto name = font.getTypefaceName();

            if (name == juce::Font::getDefaultSansSerifFontName() && kept().defaultSansName.isNotEmpty())
                name = kept().defaultSansName;

            if (name.equalsIgnoreCase (orbitronName))
            {
                auto& faces = kept();
                auto face = font.isBold() ? faces.bold : faces.regular;

                if (! isUsable (face))
                    face = font.isBold() ? faces.regular : faces.bold;

                if (isUsable (face))
                    return face;

                // No embedded face: an installed Orbitron, else the system's sans-serif.
                juce::Font named (font);
                named.setTypefaceName (orbitronName);
                face = juce::Font::getDefaultTypefaceForFont (named);
                return isUsable (face) ? face : systemSansSerifFor (font);
            }

            juce::Font named (font);
            named.setTypefaceName (name);
            auto face = juce::Font::getDefaultTypefaceForFont (named);

            // A name the system does not know would draw no text at all; the system's
            // sans-serif face is the better fallback.
            if (! isUsable (face))
                return systemSansSerifFor (font);

            return face;
        }
    };

    std::unique_ptr<ResolvingLookAndFeel>& resolver()
    {
        static std::unique_ptr<ResolvingLookAndFeel> instance;
        return instance;
    }

    /** Creates a typeface and keeps it for name resolution. A face read from a file beside the
        application is what the user put there on purpose, so an embedded face never replaces it. */
    juce::Typeface::Ptr createAndKeep (const void* data, size_t size, bool bold, bool fromFile)
    {
        if (! isLoadableFontData (data, size))
            return nullptr;

        auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);

        if (! isUsable (typeface))
            return nullptr;

        auto& faces = kept();
        auto& slot = bold ? faces.bold : faces.regular;
        auto& slotFromFile = bold ? faces.boldFromFile : faces.regularFromFile;

        if (fromFile || ! slotFromFile)
        {
            slot = typeface;
            slotFromFile = fromFile;
            juce::Typeface::clearTypefaceCache();
        }

        return typeface;
    }
}

void install()
{
    if (resolver() != nullptr)
        return;

    resolver() = std::make_unique<ResolvingLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (resolver().get());
    juce::Typeface::clearTypefaceCache();
}

void uninstall()
{
    if (resolver() != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() == resolver().get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    resolver().reset();
    kept() = {};
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr createFromEmbedded (bool bold)
{
    if (bold)
        return createAndKeep (BinaryData::OrbitronBold_ttf, (size_t) BinaryData::OrbitronBold_ttfSize, true, false);

    return createAndKeep (BinaryData::OrbitronRegular_ttf, (size_t) BinaryData::OrbitronRegular_ttfSize, false, false);
}

juce::Typeface::Ptr createFromData (const void* data, size_t size, bool bold)
{
    return createAndKeep (data, size, bold, true);
}

void setDefaultSansSerifTypefaceName (const juce::String& name)
{
    kept().defaultSansName = name;
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (name);
    juce::Typeface::clearTypefaceCache();
}

juce::String getDefaultSansSerifTypefaceName()
{
    return kept().defaultSansName;
}

} // namespace OrbitronTypefaces
