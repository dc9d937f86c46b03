#pragma once
// The command line of the setup: an install onto one drive without a window, the drive list, the
// help and the version. Parsing is pure; the run of a parsed command is command_line_run.h.

#include "payload/payload_scan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellarn {

enum class CommandKind
{
    Install,
    ListDrives,
    Help,
    Version
};

struct CommandLine
{
    CommandKind Kind = CommandKind::Install;
    char Drive = 0;                   // the letter of --drive, upper case
    std::optional<int32_t> Language;  // --lang: 0 English, 1 Japanese; nothing: the INI's, else English
    bool Backup = true;               // --no-backup: delete the earlier installation instead
    bool CreateMemoFolder = true;     // --no-memo
    std::vector<std::string> Without; // --without: component names, lower case, each once
    bool Verify = true;               // --no-verify
    bool Eject = true;                // --no-eject
    bool Yes = false;                 // --yes: answer Yes to every question
};

struct ParsedCommandLine
{
    std::optional<CommandLine> Command;
    std::string Error; // set when Command is empty: what is wrong, in English
};

// Pure: the arguments after the program name. Options take their value as the next argument or after
// "="; --drive takes "E", "E:" or "E:\" in either case. --help, --version and --list-drives stand
// alone; an install needs --drive. --without may be repeated, its names adding up; any other option
// given twice is an error.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The names that --without takes, in the order of the option panel's boxes.
const std::vector<std::string>& ComponentNames();

// Unchecks the option of a component named as --without takes it; false for an unknown name.
[[nodiscard]] bool LeaveOutComponent(std::string_view name, payload::ComponentOptions& options);

// What --help prints.
std::string UsageText();

} // namespace pellarn
