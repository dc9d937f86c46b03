#include "app/command_line_run.h"
#include "app/startup.h"

int main(int argc, char** argv)
{
    // With options the setup runs on the command line, and no window or GUI application object is made.
    if (argc > 1)
        return pellarn::RunCommandLine({argv + 1, argv + argc});
    pellarn::TApplication app;
    return pellarn::RunSetup(app);
}
