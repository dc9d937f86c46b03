#pragma once
// The setup run from the command line: no window and no GUI application object, messages and progress
// on standard error, the drive list, the help and the version on standard output.

#include <string>
#include <vector>

namespace pellarn {

enum ExitCode : int
{
    ExitCompleted = 0,
    ExitError = 1,   // stopped by an error; its text is on standard error
    ExitUsage = 2,   // the command line is wrong
    ExitRefused = 3, // refused before anything on the card was touched
};

// Runs the arguments after the program name; the process's exit code. The INI file beside the
// program is read for the language and the verify and eject keys, never written.
[[nodiscard]] int RunCommandLine(const std::vector<std::string>& arguments);

} // namespace pellarn
