// The desktop's scale factor from what the desktop says, in the order the desktop means it.

#include "shell/app/DesktopScale.h"

#include <gtest/gtest.h>

namespace
{

TEST (DesktopScale, TheFirstSourceThatSaysSomethingGivesTheFactor)
{
    const std::string dpi192 = "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n";

    struct Case { const char* what; DesktopScale::Sources sources; double scale; const char* source; };
    const Case cases[] = {
        { "nothing said", {}, 1.0, "" },
        { "Xft.dpi 192 alone", { "", 0, 0, dpi192 }, 2.0, "Xft.dpi" },
        { "Xft.dpi 96", { "", 0, 0, "Xft.dpi: 96\n" }, 1.0, "Xft.dpi" },
        { "Xft.dpi 144: one and a half", { "", 0, 0, "Xft.dpi:144" }, 1.5, "Xft.dpi" },
        { "Xft.dpi 110 rounds to a quarter", { "", 0, 0, "Xft.dpi:\t110\n" }, 1.25, "Xft.dpi" },
        { "Xft.dpi 72 never shrinks the window", { "", 0, 0, "Xft.dpi:\t72\n" }, 1.0, "Xft.dpi" },
        { "the last Xft.dpi counts", { "", 0, 0, "Xft.dpi: 96\nXft.dpi: 192\n" }, 2.0, "Xft.dpi" },
        { "another resource named like it", { "", 0, 0, "Foo.Xft.dpi: 192\nXft.dpiX: 192\n" }, 1.0, "" },
        { "XSETTINGS Xft/DPI over the resource", { "", 0, 192 * 1024, "Xft.dpi: 96\n" }, 2.0, "Xft/DPI" },
        { "XSETTINGS window scale over the font resolution", { "", 2, 96 * 1024, "Xft.dpi: 96\n" }, 2.0, "XSETTINGS" },
        { "GDK_SCALE over everything", { "3", 2, 0, dpi192 }, 3.0, "GDK_SCALE" },
        { "GDK_SCALE that is no number", { "two", 0, 0, dpi192 }, 2.0, "Xft.dpi" },
        { "GDK_SCALE 0", { "0", 0, 0, "" }, 1.0, "" },
        { "an absurd scale is kept to four", { "12", 0, 0, "" }, 4.0, "GDK_SCALE" },
    };

    for (const auto& c : cases)
    {
        const auto factor = DesktopScale::factorFrom (c.sources);
        EXPECT_DOUBLE_EQ (factor.scale, c.scale) << c.what;
        EXPECT_EQ (factor.source, c.source) << c.what;
    }
}

} // namespace
