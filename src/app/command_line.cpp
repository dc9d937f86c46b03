/*
 * Turns the argument list into either a filled command or one English error text, and supplies the
 * component names and the usage text. Parsing is one pass from left to right that stops at the
 * first error: each argument is looked up in a table of known options, checked for repetition,
 * given its value if it takes one, and then applied to the command. Rules that concern the options
 * together, such as the need for a drive, are checked only after the pass. Component names are
 * checked here but applied to the install options by a separate call.
 */
#include "app/command_line.h"

#include <algorithm>
#include <set>

namespace pellarn {
namespace {

// Changes only ASCII letters, whatever the locale, so the bytes of a UTF-8 text pass through
// unharmed and error messages can quote the result.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

// "E", "E:" or "E:\" in either case; 0 for anything else.
char ParseDrive(std::string_view value)
{
    // Settles the length first, so that the letter exists and each later index is guarded by a
    // size test.
    if (value.empty() || value.size() > 3)
        return 0;
    const char letter = Lower(value.substr(0, 1))[0];
    if (letter < 'a' || letter > 'z')
        return 0;
    if (value.size() >= 2 && value[1] != ':')
        return 0;
    if (value.size() == 3 && value[2] != '\\')
        return 0;
    return static_cast<char>(letter - 'a' + 'A');
}

// Leaves Command empty, which is how the caller tells an error from a parsed command.
ParsedCommandLine Failure(std::string error)
{
    return {std::nullopt, std::move(error)};
}

enum class Takes
{
    Nothing,
    Value
};

struct OptionName
{
    const char* Name;
    Takes Argument;
};

// The table decides which names are accepted and whether they take a value. A name added here also
// needs its branch in ParseCommandLine, or it would be accepted and have no effect.
constexpr OptionName Options[] = {
    {"help", Takes::Nothing},     {"version", Takes::Nothing}, {"list-drives", Takes::Nothing},
    {"drive", Takes::Value},      {"lang", Takes::Value},      {"no-backup", Takes::Nothing},
    {"no-memo", Takes::Nothing},  {"without", Takes::Value},   {"no-verify", Takes::Nothing},
    {"no-eject", Takes::Nothing}, {"yes", Takes::Nothing},
};

} // namespace

const std::vector<std::string>& ComponentNames()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const payload::Component& component : payload::Components)
            list.emplace_back(component.Name);
        return list;
    }();
    return names;
}

bool LeaveOutComponent(std::string_view name, payload::ComponentOptions& options)
{
    const payload::Component* component = payload::FindComponent(name);
    if (!component)
        return false;
    // Checked is a pointer to a member of ComponentOptions, so the table entry itself selects
    // which box is cleared. The other options keep their values.
    options.*component->Checked = false;
    return true;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine command;
    std::set<std::string> given;
    std::vector<std::string> standalone;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The short forms of the help that users of either system try first.
        const bool shortHelp = arguments[i] == "-h" || arguments[i] == "/?";
        const std::string argument = shortHelp ? std::string("--help") : arguments[i];
        // A bare "--" is refused along with words that lack the prefix; past this point at least
        // one character follows the dashes.
        if (argument.rfind("--", 0) != 0 || argument.size() == 2)
            return Failure("unexpected argument \"" + argument + "\"");
        const size_t equals = argument.find('=');
        // For "--drive=E:" the sign is at index 7, so the name is the 5 characters from index 2,
        // "drive". Without a sign the rest of the argument is the name.
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const auto option = std::find_if(std::begin(Options), std::end(Options),
                                         [&](const OptionName& known) { return name == known.Name; });
        if (option == std::end(Options))
            return Failure("unknown option --" + name);
        // The insert runs for every option, "without" included, because the size of the set is
        // used after the loop to count the distinct options.
        if (!given.insert(name).second && name != "without")
            return Failure("--" + name + " is given twice");

        std::string value;
        if (option->Argument == Takes::Nothing) {
            if (equals != std::string::npos)
                return Failure("--" + name + " takes no value");
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // Advancing i keeps the value from being parsed as an option. It is taken even if it
            // begins with dashes: "--drive --yes" fails as a bad drive letter.
            value = arguments[++i];
        } else {
            return Failure("--" + name + " needs a value");
        }

        if (name == "help" || name == "version" || name == "list-drives") {
            // Keeps the spelling the user typed, so that an error names "/?" rather than "--help".
            standalone.push_back(shortHelp ? arguments[i] : "--" + name);
            command.Kind = name == "help"      ? CommandKind::Help
                           : name == "version" ? CommandKind::Version
                                               : CommandKind::ListDrives;
        } else if (name == "drive") {
            command.Drive = ParseDrive(value);
            // ParseDrive's 0 doubles as the "not given" value of Drive, so a bad letter has to be
            // reported here, while the text is at hand.
            if (!command.Drive)
                return Failure("--drive takes a drive letter such as E:, not \"" + value + "\"");
        } else if (name == "lang") {
            const std::string language = Lower(value);
            if (language != "en" && language != "ja")
                return Failure("--lang takes en or ja, not \"" + value + "\"");
            command.Language = language == "ja" ? 1 : 0;
        } else if (name == "without") {
            size_t start = 0;
            // Walks the list from comma to comma. For "a,b" the first round takes "a" and moves
            // start to 2; the second finds no comma, takes "b" and ends.
            for (;;) {
                const size_t comma = value.find(',', start);
                const std::string component = Lower(
                    value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (!payload::FindComponent(component))
                    return Failure("--without takes component names, not \"" + component + "\"");
                // Looks through names from earlier --without options too, so a repeated name is
                // dropped without an error.
                if (std::find(command.Without.begin(), command.Without.end(), component) ==
                    command.Without.end())
                    command.Without.push_back(component);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (name == "no-backup") {
            command.Backup = false;
        } else if (name == "no-memo") {
            command.CreateMemoFolder = false;
        } else if (name == "no-verify") {
            command.Verify = false;
        } else if (name == "no-eject") {
            command.Eject = false;
        } else if (name == "yes") {
            command.Yes = true;
        }
    }

    if (!standalone.empty()) {
        // The set holds the standalone option itself, so a size above 1 means that another option
        // came with it, before or after.
        if (given.size() > 1)
            return Failure(standalone.front() + " takes no other option");
        return {command, ""};
    }
    // Checked after the standalone options have returned, since those need no drive.
    if (!command.Drive)
        return Failure(arguments.empty() ? "no option given" : "--drive is missing");
    return {command, ""};
}

std::string UsageText()
{
    // The names come from the component table, so the help follows it. The options below are
    // written out by hand and have to be kept in step with the Options table.
    std::string components;
    for (const std::string& name : ComponentNames())
        components += (components.empty() ? "" : ", ") + name;
    return "Usage: pellarn-setup --drive E: [--lang en|ja] [--no-backup] [--no-memo]\n"
           "                    [--without NAME[,NAME...]] [--no-verify] [--no-eject] [--yes]\n"
           "       pellarn-setup --list-drives | --help | -h | /? | --version\n"
           "\n"
           "Installs Pellarn from the folder beside this program onto the card in the drive, without a\n"
           "window. Started without options, the setup opens its window.\n"
           "\n"
           "  --drive E:      the card's drive, as --list-drives lists it\n"
           "  --lang en|ja    the language of the messages; default: the one stored by the window, else en\n"
           "  --no-backup     delete an earlier installation instead of moving it to a backup folder\n"
           "  --no-memo       do not create the memo folder \\pellmemo\\\n"
           "  --without NAME  leave out components: " +
           components +
           "\n"
           "                  (the language packs default to the language: all but 932 in English, only\n"
           "                  932 in Japanese)\n"
           "  --no-verify     do not read the card back after the copy\n"
           "  --no-eject      do not eject the card when done\n"
           "  --yes           answer Yes to the questions (a drive that is not removable, too little\n"
           "                  free space); without it they refuse\n"
           "  --list-drives   list the drives that can take the installation, with the installed version\n"
           "  --help, -h, /?  print this text\n"
           "  --version       print the setup's title\n"
           "\n"
           "Exit codes: 0 completed; 1 stopped by an error; 2 bad usage; 3 refused before anything on the\n"
           "card was touched.\n";
}

} // namespace pellarn
