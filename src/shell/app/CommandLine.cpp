#include "shell/app/CommandLine.h"

#include "core/Settings.h"
#include "core/fingering/FingeringChart.h"
#include "core/fingering/ShippedMaps.h"
#include "shell/input/KeyPositions.h"

#include <algorithm>
#include <optional>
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

    /** The shipped maps' names, "saxophone, tin-whistle, ...". */
    std::string shippedMapList()
    {
        std::string text;

        for (const auto& id : quill::fingering::shippedMapIds())
            text += (text.empty() ? "" : ", ") + id;

        return text;
    }

    /** "a, b or c". */
    std::string listOf (const std::vector<std::string>& values)
    {
        std::string text;
        for (std::size_t i = 0; i < values.size(); ++i)
            text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];

        return text;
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

void CommandLine::addWindowValueOption (std::string longName, std::string valueName, std::vector<std::string> values,
                                        std::string description, std::string Outcome::* field)
{
    Option option { std::move (longName), "", std::move (description), {} };
    option.windowValue = field;
    option.valueName = std::move (valueName);
    option.values = std::move (values);
    options.push_back (std::move (option));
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
    std::vector<Given> given;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const Option* option = find (argument);
        std::optional<std::string> value;

        if (option == nullptr)
        {
            // --name=value, for an option that takes a value.
            const auto equals = argument.find ('=');
            const auto* named = equals != std::string::npos ? find (argument.substr (0, equals)) : nullptr;

            if (named != nullptr && named->windowValue != nullptr)
            {
                option = named;
                value = argument.substr (equals + 1);
            }
        }

        if (option == nullptr)
        {
            if (! argument.empty() && argument.front() == '-')
                return usageError ("unrecognised option '" + printable (argument) + "'");

            return usageError ("unexpected argument '" + printable (argument) + "'");
        }

        if (option->windowValue != nullptr && ! value.has_value())
        {
            if (i + 1 == arguments.size())
                return usageError ("option '" + option->longName + "' needs a value: "
                                   + (option->values.empty() ? option->valueName : listOf (option->values)));

            value = arguments[++i];
        }

        if (value.has_value() && ! option->values.empty()
            && std::find (option->values.begin(), option->values.end(), *value) == option->values.end())
        {
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + a temporary.
            std::string message ("'");
            message += printable (*value);
            message += "' is not a value of " + option->longName + ": " + listOf (option->values);
            return usageError (message);
        }

        given.push_back ({ option, value.value_or ("") });
    }

    Outcome outcome;

    if (std::all_of (given.begin(), given.end(), [] (const Given& g) { return g.option->opensWindow(); }))
    {
        outcome.openWindow = true;

        for (const auto& g : given)
        {
            if (g.option->windowFlag != nullptr)
                outcome.*(g.option->windowFlag) = true;
            else
                outcome.*(g.option->windowValue) = g.value;
        }

        return outcome;
    }

    if (given.size() > 1)
        return usageError ("only one option at a time");

    outcome.standardOutput = given.front().option->printText (*this);
    return outcome;
}

std::string CommandLine::usage() const
{
    std::size_t nameWidth = 0;
    for (const auto& option : options)
        nameWidth = std::max (nameWidth, option.shownName().size());

    std::string text = "Usage: " + programName + " [OPTION]\n" + summary + "\n\nOptions:\n";

    for (const auto& option : options)
    {
        text += option.shortName.empty() ? std::string (6, ' ') : "  " + option.shortName + ", ";
        text += option.shownName() + std::string (nameWidth - option.shownName().size() + 2, ' ');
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
                             "Without an option, or with --quiet, --breath, --keys, --map or --voice, it opens its window\n"
                             "and plays to the first MIDI output it finds.");
    commandLine.addOption ("--fingerings", "", "print every playable note with its fingerings as a Markdown table",
                           [] { return quill::fingeringChartMarkdown(); });
    commandLine.addWindowOption ("--quiet", "keep the log to start-up, devices, warnings and errors (for desktop starts)",
                                 &CommandLine::Outcome::quietLog);
    using quill::BreathSource;
    commandLine.addWindowValueOption ("--breath", "SOURCE",
                                      { quill::breathSourceName (BreathSource::off), quill::breathSourceName (BreathSource::midi),
                                        quill::breathSourceName (BreathSource::mic) },
                                      "what starts and ends the notes: off (the keys), midi (breath controller) or mic",
                                      &CommandLine::Outcome::breath);
    commandLine.addWindowValueOption ("--keys", "MODE",
                                      { keyReadingName (KeyReading::character), keyReadingName (KeyReading::position) },
                                      "name each key by the character it types (character) or by its place on a US keyboard (position)",
                                      &CommandLine::Outcome::keys);
    commandLine.addWindowValueOption ("--map", "NAME|FILE", {},
                                      "the fingering map to play: a shipped map (" + shippedMapList() + ") or a map file",
                                      &CommandLine::Outcome::map);
    commandLine.addWindowValueOption ("--voice", "VOICE", { "sampled", "modelled" },
                                      "the built-in saxophone offered first: sampled (sound font) or modelled (a reed the breath blows)",
                                      &CommandLine::Outcome::voice);
    return commandLine;
}

std::vector<std::string> commandLineArguments (int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back (argv[i] != nullptr ? argv[i] : "");

    return arguments;
}
