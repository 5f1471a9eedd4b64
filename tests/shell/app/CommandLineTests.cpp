// The command line read before the application starts: which arguments open the window, which
// print and exit, and what a wrong command line says.

#include "shell/app/CommandLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
    const std::string versionLine = std::string ("quillhorn1 ") + QUILLHORN_VERSION + "\n";

    bool contains (const std::string& text, const std::string& part)
    {
        return text.find (part) != std::string::npos;
    }
}

TEST (CommandLine, NoArgumentsOpensTheWindowAndPrintsNothing)
{
    const auto outcome = quillhorn1CommandLine().read ({});
    EXPECT_TRUE (outcome.openWindow);
    EXPECT_EQ (outcome.exitStatus, 0);
    EXPECT_EQ (outcome.standardOutput, "");
    EXPECT_EQ (outcome.standardError, "");
    EXPECT_FALSE (outcome.quietLog);
}

TEST (CommandLine, QuietOpensTheWindowWithTheQuietLogAndPrintsNothing)
{
    const std::vector<std::string> commandLines[] = { { "--quiet" }, { "--quiet", "--quiet" } };

    for (const auto& arguments : commandLines)
    {
        SCOPED_TRACE (arguments.size());
        const auto outcome = quillhorn1CommandLine().read (arguments);
        EXPECT_TRUE (outcome.openWindow);
        EXPECT_TRUE (outcome.quietLog);
        EXPECT_EQ (outcome.exitStatus, 0);
        EXPECT_EQ (outcome.standardOutput, "");
        EXPECT_EQ (outcome.standardError, "");
    }
}

TEST (CommandLine, BreathChoosesItsSourceAndOpensTheWindow)
{
    struct Case { std::vector<std::string> arguments; std::string breath; bool quiet; };
    const Case cases[] = {
        { {}, "off", false },
        { { "--quiet" }, "off", true },
        { { "--breath", "mic" }, "mic", false },
        { { "--breath=midi" }, "midi", false },
        { { "--breath", "off" }, "off", false },
        { { "--quiet", "--breath", "midi" }, "midi", true },
        { { "--breath", "midi", "--quiet" }, "midi", true },
        // Given twice, the last one holds.
        { { "--breath", "mic", "--breath=midi" }, "midi", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.arguments));
        const auto outcome = quillhorn1CommandLine().read (c.arguments);
        EXPECT_TRUE (outcome.openWindow);
        EXPECT_EQ (outcome.exitStatus, 0);
        EXPECT_EQ (outcome.breath, c.breath);
        EXPECT_EQ (outcome.quietLog, c.quiet);
        EXPECT_EQ (outcome.standardError, "");
    }
}

TEST (CommandLine, KeysChoosesHowKeysAreReadAndOpensTheWindow)
{
    struct Case { std::vector<std::string> arguments; std::string keys; std::string breath; };
    const Case cases[] = {
        { {}, "character", "off" },
        { { "--keys", "position" }, "position", "off" },
        { { "--keys=character" }, "character", "off" },
        { { "--breath", "mic", "--keys", "position" }, "position", "mic" },
        { { "--keys", "position", "--keys=character" }, "character", "off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.arguments));
        const auto outcome = quillhorn1CommandLine().read (c.arguments);
        EXPECT_TRUE (outcome.openWindow);
        EXPECT_EQ (outcome.exitStatus, 0);
        EXPECT_EQ (outcome.keys, c.keys);
        EXPECT_EQ (outcome.breath, c.breath);
        EXPECT_EQ (outcome.standardError, "");
    }

    for (const auto& [arguments, message] : std::vector<std::pair<std::vector<std::string>, std::string>> {
             { { "--keys" }, "quillhorn1: option '--keys' needs a value: character or position" },
             { { "--keys", "azerty" }, "quillhorn1: 'azerty' is not a value of --keys: character or position" },
             { { "--keys", "position", "--fingerings" }, "quillhorn1: only one option at a time" } })
    {
        SCOPED_TRACE (::testing::PrintToString (arguments));
        const auto outcome = quillhorn1CommandLine().read (arguments);
        EXPECT_FALSE (outcome.openWindow);
        EXPECT_EQ (outcome.exitStatus, CommandLine::usageErrorStatus);
        EXPECT_EQ (outcome.standardError.substr (0, outcome.standardError.find ('\n')), message);
    }
}

TEST (CommandLine, HelpAndVersionPrintOnStandardOutputAndExitZero)
{
    const auto usage = quillhorn1CommandLine().usage();

    struct Case { std::vector<std::string> arguments; std::string expectedOutput; };
    const Case cases[] = {
        { { "--help" }, usage },
        { { "-h" }, usage },
        { { "--version" }, versionLine },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.front());
        const auto outcome = quillhorn1CommandLine().read (c.arguments);
        EXPECT_FALSE (outcome.openWindow);
        EXPECT_EQ (outcome.exitStatus, 0);
        EXPECT_EQ (outcome.standardOutput, c.expectedOutput);
        EXPECT_EQ (outcome.standardError, "");
    }
}

TEST (CommandLine, VoiceChoosesTheBuiltInVoiceOfferedFirst)
{
    struct Case { std::vector<std::string> arguments; std::string voice; std::string breath; std::string error; };
    const Case cases[] = {
        { {}, "sampled", "off", "" },
        { { "--voice", "modelled" }, "modelled", "off", "" },
        { { "--voice=sampled" }, "sampled", "off", "" },
        { { "--voice", "modelled", "--breath", "mic" }, "modelled", "mic", "" },
        { { "--breath=midi", "--voice=modelled", "--quiet" }, "modelled", "midi", "" },
        { { "--voice" }, "", "", "quillhorn1: option '--voice' needs a value: sampled or modelled" },
        { { "--voice", "tenor" }, "", "", "quillhorn1: 'tenor' is not a value of --voice: sampled or modelled" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.arguments));
        const auto outcome = quillhorn1CommandLine().read (c.arguments);

        if (c.error.empty())
        {
            EXPECT_TRUE (outcome.openWindow);
            EXPECT_EQ (outcome.voice, c.voice);
            EXPECT_EQ (outcome.breath, c.breath);
            EXPECT_EQ (outcome.standardError, "");
        }
        else
        {
            EXPECT_FALSE (outcome.openWindow);
            EXPECT_EQ (outcome.exitStatus, CommandLine::usageErrorStatus);
            EXPECT_EQ (outcome.standardError.rfind (c.error + "\n", 0), 0u) << outcome.standardError;
        }
    }

    EXPECT_TRUE (contains (quillhorn1CommandLine().usage(), "      --voice VOICE    the built-in saxophone offered first: sampled (sound font) or modelled"));
}

TEST (CommandLine, UsageNamesTheProgramEveryOptionAndTheExitStatuses)
{
    const auto usage = quillhorn1CommandLine().usage();
    EXPECT_EQ (usage.rfind ("Usage: quillhorn1 [OPTION]\n", 0), 0u) << usage;
    EXPECT_TRUE (contains (usage, "  -h, --help ")) << usage;
    EXPECT_TRUE (contains (usage, "      --version ")) << usage;
    EXPECT_TRUE (contains (usage, "      --fingerings ")) << usage;
    EXPECT_TRUE (contains (usage, "      --breath SOURCE  what starts and ends the notes: off (the keys), midi (breath controller) or mic\n"))
        << usage;
    EXPECT_TRUE (contains (usage, "      --quiet          keep the log to start-up, devices, warnings and errors (for desktop starts)\n"))
        << usage;
    EXPECT_TRUE (contains (usage, "1 when the X display cannot be opened")) << usage;
    EXPECT_TRUE (contains (usage, "2 for a wrong command line")) << usage;
}

TEST (CommandLine, AWrongCommandLinePrintsTheProblemAndTheUsageOnStandardErrorAndExitsTwo)
{
    const auto usage = quillhorn1CommandLine().usage();

    struct Case { std::vector<std::string> arguments; std::string firstLine; };
    const Case cases[] = {
        { { "--bogus" }, "quillhorn1: unrecognised option '--bogus'" },
        { { "-x" }, "quillhorn1: unrecognised option '-x'" },
        { { "--Help" }, "quillhorn1: unrecognised option '--Help'" },
        { { "--version=2" }, "quillhorn1: unrecognised option '--version=2'" },
        { { "-hv" }, "quillhorn1: unrecognised option '-hv'" },
        { { "-" }, "quillhorn1: unrecognised option '-'" },
        { { "--" }, "quillhorn1: unrecognised option '--'" },
        { { "song.mid" }, "quillhorn1: unexpected argument 'song.mid'" },
        { { "" }, "quillhorn1: unexpected argument ''" },
        // An unknown argument is reported even next to a good option.
        { { "--help", "--bogus" }, "quillhorn1: unrecognised option '--bogus'" },
        { { "--version", "extra" }, "quillhorn1: unexpected argument 'extra'" },
        { { "--help", "--version" }, "quillhorn1: only one option at a time" },
        // The quiet log opens the window: it does not go with an option that prints.
        { { "--quiet", "--help" }, "quillhorn1: only one option at a time" },
        { { "--version", "--quiet" }, "quillhorn1: only one option at a time" },
        { { "--quiet", "--fingerings" }, "quillhorn1: only one option at a time" },
        { { "--quiet", "--bogus" }, "quillhorn1: unrecognised option '--bogus'" },
        { { "--quiet", "extra" }, "quillhorn1: unexpected argument 'extra'" },
        { { "--quiet=1" }, "quillhorn1: unrecognised option '--quiet=1'" },
        { { "-q" }, "quillhorn1: unrecognised option '-q'" },
        // The breath source: one of three values, after a space or '='.
        { { "--breath" }, "quillhorn1: option '--breath' needs a value: off, midi or mic" },
        { { "--quiet", "--breath" }, "quillhorn1: option '--breath' needs a value: off, midi or mic" },
        { { "--breath", "lungs" }, "quillhorn1: 'lungs' is not a value of --breath: off, midi or mic" },
        { { "--breath", "MIC" }, "quillhorn1: 'MIC' is not a value of --breath: off, midi or mic" },
        { { "--breath=" }, "quillhorn1: '' is not a value of --breath: off, midi or mic" },
        { { "--breath", "--quiet" }, "quillhorn1: '--quiet' is not a value of --breath: off, midi or mic" },
        { { "--breath", "mic", "--help" }, "quillhorn1: only one option at a time" },
        { { "--breath", "mic", "extra" }, "quillhorn1: unexpected argument 'extra'" },
        { { "--quiet=mic" }, "quillhorn1: unrecognised option '--quiet=mic'" },
        { { "--breath", "\x1b[2J" }, "quillhorn1: '?[2J' is not a value of --breath: off, midi or mic" },
        // Control characters are not echoed to the terminal.
        { { "--\x1b[2J" }, "quillhorn1: unrecognised option '--?[2J'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstLine);
        const auto outcome = quillhorn1CommandLine().read (c.arguments);
        EXPECT_FALSE (outcome.openWindow);
        EXPECT_EQ (outcome.exitStatus, CommandLine::usageErrorStatus);
        EXPECT_EQ (CommandLine::usageErrorStatus, 2);
        EXPECT_EQ (outcome.standardOutput, "");
        EXPECT_EQ (outcome.standardError, c.firstLine + "\n" + usage);
    }
}

TEST (CommandLine, AnAddedOptionIsListedAndPrintsItsTextOnlyWhenGiven)
{
    auto table = quillhorn1CommandLine();
    int calls = 0;
    table.addOption ("--chart", "-c", "print a chart and exit", [&calls] { ++calls; return std::string ("the chart\n"); });

    // Listed on a line of its own, short name first; the column width follows the longest option.
    const auto usage = table.usage();
    const auto at = usage.find ("  -c, --chart ");
    ASSERT_NE (at, std::string::npos) << usage;
    const auto line = usage.substr (at, usage.find ('\n', at) - at);
    EXPECT_TRUE (contains (line, " print a chart and exit")) << usage;

    EXPECT_TRUE (table.read ({}).openWindow);
    EXPECT_EQ (table.read ({ "--version" }).standardOutput, versionLine);
    EXPECT_EQ (table.read ({ "--bogus" }).exitStatus, 2);
    EXPECT_EQ (table.read ({ "--chart", "--help" }).exitStatus, 2);
    EXPECT_EQ (calls, 0);

    for (const char* argument : { "--chart", "-c" })
    {
        const auto outcome = table.read ({ argument });
        EXPECT_FALSE (outcome.openWindow);
        EXPECT_EQ (outcome.exitStatus, 0);
        EXPECT_EQ (outcome.standardOutput, "the chart\n");
    }
    EXPECT_EQ (calls, 2);
}

TEST (CommandLine, ACopiedTablePrintsItsOwnTextsAfterTheOriginalIsGone)
{
    std::optional<CommandLine> copy;
    {
        auto original = std::make_unique<CommandLine> ("prog", "9.9", "A summary.");
        copy = *original;
    }

    EXPECT_EQ (copy->read ({ "--version" }).standardOutput, "prog 9.9\n");
    EXPECT_EQ (copy->read ({ "--help" }).standardOutput.rfind ("Usage: prog [OPTION]\nA summary.\n", 0), 0u);
}

TEST (CommandLine, ArgumentsAreTakenAfterTheProgramName)
{
    const char* argv[] = { "quillhorn1", "--version", "x y", nullptr };
    EXPECT_EQ (commandLineArguments (3, argv), (std::vector<std::string> { "--version", "x y" }));
    EXPECT_TRUE (commandLineArguments (1, argv).empty());
}
