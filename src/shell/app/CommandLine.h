#pragma once

#include <functional>
#include <string>
#include <vector>

/** The program's command-line options, read before any window or device is opened.

    Two kinds of option: one that prints a text on the standard output and ends the process with
    status 0 (--help, --version, --fingerings), taken alone; and one that opens the window as a
    command line without arguments does, setting a flag of the outcome on the way (--quiet) or a
    value chosen from a short list (--breath mic, or --breath=mic). Anything not in the table is
    a usage error: the usage text goes to the standard error and the status is 2. Plain C++ with
    no framework, so it runs before the application starts. */
class CommandLine final
{
public:
    /** What the process does once its arguments are read. */
    struct Outcome
    {
        bool openWindow = false;    ///< true when there were no arguments or only window options
        bool quietLog = false;      ///< --quiet: the log keeps start-up, devices, warnings and errors
        std::string breath = "off"; ///< --breath: where the breath comes from (off, midi or mic)
        std::string keys = "character"; ///< --keys: keys named by character or by position
        std::string map;            ///< --map: a shipped map's name or a map file; empty for the default
        std::string voice = "sampled"; ///< --voice: the built-in voice offered first (sampled or modelled)
        int exitStatus = 0;         ///< when not opening the window: 0, or usageErrorStatus
        std::string standardOutput; ///< printed before exiting
        std::string standardError;  ///< printed before exiting
    };

    static constexpr int usageErrorStatus = 2;

    /** Starts the table with --help (also -h) and --version. */
    CommandLine (std::string programName, std::string version, std::string summary);

    /** Adds an option that prints the text its function returns and exits with status 0.
        shortName may be empty. The function runs only when the option is given. */
    void addOption (std::string longName, std::string shortName, std::string description,
                    std::function<std::string()> printText);

    /** Adds an option that opens the window like a command line without arguments, and sets the
        given flag of the outcome. Window options may be combined with each other (a repeated one
        changes nothing), never with an option that prints. */
    void addWindowOption (std::string longName, std::string description, bool Outcome::* flag);

    /** Adds a window option that takes one of the given values, as the next argument or after
        '=' (the first value is the outcome's default and stays so when the option is not given).
        The usage shows it as "longName VALUENAME". Given twice, the last value holds. With no
        values listed it takes any value (the outcome's field then starts empty). */
    void addWindowValueOption (std::string longName, std::string valueName, std::vector<std::string> values,
                               std::string description, std::string Outcome::* field);

    /** Reads the arguments after the program name. A single printing option acts; window
        options open the window with their flags set. An unknown option, a stray argument or a
        printing option next to any other option is a usage error. */
    Outcome read (const std::vector<std::string>& arguments) const;

    /** The help text: a usage line, the summary and one line per option. */
    std::string usage() const;

    std::string versionText() const;

private:
    struct Option
    {
        std::string longName, shortName, description;
        std::function<std::string (const CommandLine&)> printText; ///< empty for a window option
        bool Outcome::* windowFlag = nullptr;                       ///< set for a window flag
        std::string Outcome::* windowValue = nullptr;               ///< set for a window value option
        std::string valueName {};
        std::vector<std::string> values {};

        bool opensWindow() const { return windowFlag != nullptr || windowValue != nullptr; }
        std::string shownName() const { return valueName.empty() ? longName : longName + " " + valueName; }
    };

    /** One option as given: the option and, for a value option, its value. */
    struct Given
    {
        const Option* option;
        std::string value;
    };

    const Option* find (const std::string& argument) const;
    Outcome usageError (const std::string& message) const;

    std::string programName, version, summary;
    std::vector<Option> options;
};

/** The table of this program's options. */
CommandLine quillhorn1CommandLine();

/** argv[1] .. argv[argc - 1] as strings. */
std::vector<std::string> commandLineArguments (int argc, const char* const* argv);
