#include "CommandLine.h"

#include "fingering/FingeringChart.h"

#include <algorithm>
#include <utility>

#ifndef QUILLHORN_VERSION
 #error "QUILLHORN_VERSION must be defined by the build (the project's version)"
#endif

namespace
{
    /** An argument as it may be echoed to a terminal: control characters become '?', so a
        crafted argument cannot send escape sequences through the error message. */
    std::string printable (const std::string& text)
    {
        std::string result = text;
        std::replace_if (result.begin(), result.end(),
                         [] (char c) { return static_cast<unsigned char> (c) < 0x20 || c == 0x7f; }, '?');
        return result;
    }
}

CommandLine::CommandLine (std::string name, std::string programVersion, std::string programSummary)
    : programName (std::move (name)), version (std::move (programVersion)), summary (std::move (programSummary))
{
    // The built-in options are given the table they belong to rather than capturing it, so a
    // copied or moved table prints its own texts.
    options.push_back ({ "--help", "-h", "print this help and exit",
                         [] (const CommandLine& table) { return table.usage(); } });
    options.push_back ({ "--version", "", "print the version and exit",
                         [] (const CommandLine& table) { return table.versionText(); } });
}

void CommandLine::addOption (std::string longName, std::string shortName, std::string description,
                             std::function<std::string()> printText)
{
    options.push_back ({ std::move (longName), std::move (shortName), std::move (description),
                         [print = std::move (printText)] (const CommandLine&) { return print(); } });
}

void CommandLine::addWindowOption (std::string longName, std::string description, bool Outcome::* flag)
{
    options.push_back ({ std::move (longName), "", std::move (description), {}, flag });
}

const CommandLine::Option* CommandLine::find (const std::string& argument) const
{
    for (const auto& option : options)
        if (argument == option.longName || (! option.shortName.empty() && argument == option.shortName))
            return &option;

    return nullptr;
}

CommandLine::Outcome CommandLine::usageError (const std::string& message) const
{
    Outcome outcome;
    outcome.exitStatus = usageErrorStatus;
    outcome.standardError = programName + ": " + message + "\n" + usage();
    return outcome;
}

CommandLine::Outcome CommandLine::read (const std::vector<std::string>& arguments) const
{
    if (arguments.empty())
    {
        Outcome outcome;
        outcome.openWindow = true;
        return outcome;
    }

    for (const auto& argument : arguments)
    {
        if (find (argument) != nullptr)
            continue;

        if (! argument.empty() && argument.front() == '-')
            return usageError ("unrecognised option '" + printable (argument) + "'");

        return usageError ("unexpected argument '" + printable (argument) + "'");
    }

    const bool allOpenTheWindow = std::all_of (arguments.begin(), arguments.end(), [this] (const std::string& argument)
    {
        return find (argument)->windowFlag != nullptr;
    });

    if (allOpenTheWindow)
    {
        Outcome outcome;
        outcome.openWindow = true;
        for (const auto& argument : arguments)
            outcome.*(find (argument)->windowFlag) = true;

        return outcome;
    }

    if (arguments.size() > 1)
        return usageError ("only one option at a time");

    Outcome outcome;
    outcome.standardOutput = find (arguments.front())->printText (*this);
    return outcome;
}

std::string CommandLine::usage() const
{
    std::size_t nameWidth = 0;
    for (const auto& option : options)
        nameWidth = std::max (nameWidth, option.longName.size());

    std::string text = "Usage: " + programName + " [OPTION]\n" + summary + "\n\nOptions:\n";

    for (const auto& option : options)
    {
        text += option.shortName.empty() ? std::string (6, ' ') : "  " + option.shortName + ", ";
        text += option.longName + std::string (nameWidth - option.longName.size() + 2, ' ');
        text += option.description + "\n";
    }

    text += "\nExit status: 0 when all went well, 1 when the X display cannot be opened,\n"
            + std::to_string (usageErrorStatus) + " for a wrong command line. See " + programName + "(1).\n";
    return text;
}

std::string CommandLine::versionText() const
{
    return programName + " " + version + "\n";
}

CommandLine quillhorn1CommandLine()
{
    CommandLine commandLine ("quillhorn1", QUILLHORN_VERSION,
                             "Turns the computer keyboard into a saxophone-style MIDI wind controller.\n"
                             "Without an option, or with --quiet, it opens its window and plays to the first MIDI\n"
                             "output it finds.");
    commandLine.addOption ("--fingerings", "", "print every playable note with its fingerings as a Markdown table",
                           [] { return quill::fingeringChartMarkdown(); });
    commandLine.addWindowOption ("--quiet", "keep the log to start-up, devices, warnings and errors (for desktop starts)",
                                 &CommandLine::Outcome::quietLog);
    return commandLine;
}

std::vector<std::string> commandLineArguments (int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back (argv[i] != nullptr ? argv[i] : "");

    return arguments;
}
