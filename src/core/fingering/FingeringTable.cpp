#include "core/fingering/FingeringMap.h"
#include "core/platform/LogSink.h"

#include <string>
#include <vector>

namespace quill
{

FingeringTable buildFingeringTable()
{
    // Each row of the keyboard is one register. Left hand: bottom row g2-c3, home row g3-c4,
    // top row g4-c5. Right hand: bottom row d2-f#2, home row d3-f#3, top row d4-f#4.
    // Keys are listed in set order; the comment is the written note's name.
    return makeFingeringTable ({
        // One hand: left
        { { "c", "x", "z" }, 55 }, // g2
        { { "4", "c", "x", "z" }, 56 }, // g#2
        { { "c", "x" }, 57 }, // a2
        { { "c" }, 59 }, // b2
        { { "x" }, 60 }, // c3
        { { "d", "f", "s" }, 67 }, // g3
        { { "a", "d", "f", "s" }, 68 }, // g#3
        { { "d", "f" }, 69 }, // a3
        { { "f" }, 71 }, // b3
        { { "d" }, 72 }, // c4
        { { "e", "r", "t" }, 79 }, // g4
        { { "e", "r", "t", "w" }, 80 }, // g#4
        { { "r", "t" }, 81 }, // a4
        { { "t" }, 83 }, // b4
        { { "r" }, 84 }, // c5

        // One hand: right
        { { ",", "m", "n" }, 50 }, // d2
        { { ".", "m", "n" }, 51 }, // d#2
        { { ",", ".", "m", "n" }, 51 }, // d#2
        { { "m", "n" }, 52 }, // e2
        { { "n" }, 53 }, // f2
        { { "m" }, 54 }, // f#2
        { { "space" }, 61 }, // c#3
        { { "j", "k", "l" }, 62 }, // d3
        { { ";", "j", "k", "l" }, 63 }, // d#3
        { { "j", "k" }, 64 }, // e3
        { { "m", "n", "space" }, 64 }, // e3
        { { "j" }, 65 }, // f3
        { { "k" }, 66 }, // f#3
        { { "i", "o", "p", "space" }, 73 }, // c#4
        { { "i", "o", "p" }, 74 }, // d4
        { { "[", "i", "o", "p" }, 75 }, // d#4
        { { "]", "i", "o", "p" }, 75 }, // d#4
        { { "i", "o" }, 76 }, // e4
        { { "i" }, 77 }, // f4
        { { "o" }, 78 }, // f#4

        // Both hands
        { { ",", "c", "m", "n", "x", "z" }, 50 }, // d2
        { { ".", "c", "m", "n", "x", "z" }, 51 }, // d#2
        { { ",", ".", "c", "m", "n", "x", "z" }, 51 }, // d#2
        { { "d", "m", "n" }, 52 }, // e2
        { { "m", "n", "r" }, 52 }, // e2
        { { "m", "n", "x" }, 52 }, // e2
        { { "c", "m", "n", "x", "z" }, 52 }, // e2
        { { "c", "n", "x", "z" }, 53 }, // f2
        { { "c", "m", "x", "z" }, 54 }, // f#2
        { { "c", "i", "x" }, 55 }, // g2
        { { "c", "o", "x" }, 55 }, // g2
        { { "c", "i", "x", "z" }, 55 }, // g2
        { { "c", "j", "x", "z" }, 55 }, // g2
        { { "c", "k", "x", "z" }, 55 }, // g2
        { { "c", "o", "x", "z" }, 55 }, // g2
        { { "c", "i", "o", "x", "z" }, 55 }, // g2
        { { "c", "j", "k", "x", "z" }, 55 }, // g2
        { { ".", "c", "x", "z" }, 56 }, // g#2
        { { "c", "m", "x" }, 57 }, // a2
        { { "c", "i", "o", "x" }, 57 }, // a2
        { { "c", "n", "x" }, 58 }, // a#2
        { { "c", "m", "n" }, 59 }, // b2
        { { "d", "f", "j", "k", "l", "s" }, 62 }, // d3
        { { "a", "j", "k", "l" }, 63 }, // d#3
        { { ";", "d", "f", "j", "k", "l", "s" }, 63 }, // d#3
        { { "space", "x" }, 64 }, // e3
        { { "c", "j", "k" }, 64 }, // e3
        { { "d", "j", "k" }, 64 }, // e3
        { { "f", "j", "k" }, 64 }, // e3
        { { "j", "k", "r" }, 64 }, // e3
        { { "j", "k", "x" }, 64 }, // e3
        { { "d", "f", "j", "k", "s" }, 64 }, // e3
        { { "d", "j" }, 65 }, // f3
        { { "c", "j", "x" }, 65 }, // f3
        { { "d", "f", "j", "s" }, 65 }, // f3
        { { "d", "k" }, 66 }, // f#3
        { { "c", "k", "x" }, 66 }, // f#3
        { { "d", "f", "k", "s" }, 66 }, // f#3
        { { "d", "f", "i", "s" }, 67 }, // g3
        { { "d", "f", "m", "s" }, 67 }, // g3
        { { "d", "f", "n", "s" }, 67 }, // g3
        { { "d", "f", "o", "s" }, 67 }, // g3
        { { "d", "f", "i", "o", "s" }, 67 }, // g3
        { { "d", "f", "m", "n", "s" }, 67 }, // g3
        { { "d", "f", "i" }, 69 }, // a3
        { { "d", "f", "k" }, 69 }, // a3
        { { "d", "f", "m" }, 69 }, // a3
        { { "d", "f", "n" }, 69 }, // a3
        { { "d", "f", "o" }, 69 }, // a3
        { { "d", "f", "j" }, 70 }, // a#3
        { { "f", "i" }, 71 }, // b3
        { { "f", "o" }, 71 }, // b3
        { { "f", "i", "o" }, 71 }, // b3
        { { "f", "m", "n" }, 71 }, // b3
        { { "d", "space" }, 73 }, // c#4
        { { "r", "space" }, 73 }, // c#4
        { { "e", "i", "o", "p", "r", "t" }, 74 }, // d4
        { { "[", "e", "i", "o", "p", "r", "t" }, 75 }, // d#4
        { { "]", "e", "i", "o", "p", "r", "t" }, 75 }, // d#4
        { { "c", "i", "o" }, 76 }, // e4
        { { "d", "i", "o" }, 76 }, // e4
        { { "i", "o", "r" }, 76 }, // e4
        { { "i", "o", "t" }, 76 }, // e4
        { { "i", "o", "x" }, 76 }, // e4
        { { "e", "i", "o", "r", "t" }, 76 }, // e4
        { { "i", "r" }, 77 }, // f4
        { { "e", "i", "r", "t" }, 77 }, // f4
        { { "o", "r" }, 78 }, // f#4
        { { "e", "o", "r", "t" }, 78 }, // f#4
        { { "e", "j", "r", "t" }, 79 }, // g4
        { { "e", "k", "r", "t" }, 79 }, // g4
        { { "e", "m", "r", "t" }, 79 }, // g4
        { { "e", "n", "r", "t" }, 79 }, // g4
        { { "e", "p", "r", "t" }, 79 }, // g4
        { { "e", "j", "k", "r", "t" }, 79 }, // g4
        { { "e", "m", "n", "r", "t" }, 79 }, // g4
        { { "[", "e", "r", "t" }, 80 }, // g#4
        { { "j", "r", "t" }, 81 }, // a4
        { { "k", "r", "t" }, 81 }, // a4
        { { "m", "r", "t" }, 81 }, // a4
        { { "n", "r", "t" }, 81 }, // a4
        { { "o", "r", "t" }, 81 }, // a4
        { { "i", "r", "t" }, 82 }, // a#4
        { { "j", "k", "t" }, 83 }, // b4
        { { "m", "n", "t" }, 83 }, // b4
    });
}

namespace fingering
{

std::vector<std::string> startupCheckLines (const MapHandle& map, const FingeringTable& table)
{
    std::vector<std::string> lines;

    if (map != defaultMap())
        return lines;

    const auto check = [&] (const KeySet& keys, const std::string& label)
    {
        const auto found = table.find (keys);

        if (found != table.end())
            lines.push_back (line ("STARTUP CHECK: ", label, " mapped to note ", found->second));
        else
            lines.push_back (line ("STARTUP ERROR: ", label, " not found in fingering map!"));
    };

    check ({ "a", "d", "f", "s" }, "asdf");
    check ({ "e", "r", "t", "w" }, "wert");
    return lines;
}

} // namespace fingering

} // namespace quill
