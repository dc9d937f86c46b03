#include "app/command_line_run.h"
#include "app/startup.h"
#include "platform/interruption.h"

int main(int argc, char** argv)
{
    // A closed pipe on standard output or error (`| head`) never stops a run: its writes are dropped.
    pellarn::IgnoreClosedPipes();
    // With options the setup runs on the command line, and no window or GUI application object is made.
    if (argc > 1)
        return pellarn::RunCommandLine({argv + 1, argv + argc});
    // A stop request (a desktop's logout, Ctrl+C in the terminal) ends a run as an error does, with the
    // earlier installation put back, and ends the program in any window.
    const pellarn::StopRequestHandlers stopRequests;
    pellarn::TApplication app;
    const int code = pellarn::RunSetup(app);
    if (const int signal = pellarn::RequestedStopSignal())
        return pellarn::StopExitCode(signal);
    return code;
}
