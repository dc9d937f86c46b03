#pragma once
// The program entry's work, kept apart from main() so that tests can run the whole program in-process.

#include "app/main_window.h"
#include "platform/forms.h"

namespace pellarn {

// Creates the three windows, hidden, in the program's order: the main window TMain (the first, whose
// closing ends the program), the drive dialog TDrvSel and the language dialog TSelML.
TMain& CreateSetupWindows(TApplication& app);

// The program: checks that a Windows-style path can name the program file and that the drive table and
// the program file's place can be read, creates the windows and runs the event loop. Returns the exit
// status: 0, or 1 when the program file cannot be named or the drive table is unusable (a message box
// says so first).
[[nodiscard]] int RunSetup(TApplication& app);

} // namespace pellarn
