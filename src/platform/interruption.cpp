/*
 * Raises a recorded stop signal as an error and maps it to an exit code: 15 gives 143.
 */
#include "platform/interruption.h"

namespace pellarn {

int StopExitCode(int signal)
{
    return 128 + signal;
}

StopRequestedError::StopRequestedError(int signal)
    : RaisedError("Stopped by " + StopSignalName(signal) + "."), signal_(signal)
{
}

void StopIfRequested()
{
    if (const int signal = RequestedStopSignal())
        throw StopRequestedError(signal);
}

} // namespace pellarn
