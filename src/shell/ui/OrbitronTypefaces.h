#pragma once

#include <juce_graphics/juce_graphics.h>

/** The embedded Orbitron faces, and the name resolution that makes "Orbitron" usable.

    On Linux, creating a typeface from the embedded data does not make the name "Orbitron"
    findable: a font asked for by that name (or by the default sans-serif name once it has been
    set to "Orbitron") would draw no text. So the faces created here are kept, and the default
    look and feel installed here resolves those names to them, regular or bold by style. */
namespace OrbitronTypefaces
{
    /** Makes the resolving look and feel the default; call first thing at start-up. */
    void install();
    /** Restores the previous default and releases the kept faces; call at shutdown. */
    void uninstall();

    /** Creates a typeface from an embedded face (createSystemTypefaceFor) and keeps it for
        name resolution. May return nullptr. */
    juce::Typeface::Ptr createFromEmbedded (bool bold);
    /** Same for font file bytes read from disk. A face kept from a file is not replaced by a
        later embedded one. Bytes that hold no usable face give nullptr. */
    juce::Typeface::Ptr createFromData (const void* data, size_t size, bool bold);

    /** Sets the default look and feel's default sans-serif typeface name and records it
        (JUCE offers no getter for it). */
    void setDefaultSansSerifTypefaceName (const juce::String& name);
    juce::String getDefaultSansSerifTypefaceName();
}
