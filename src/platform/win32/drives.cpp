#include "platform/drives.h"

#include <windows.h>

namespace pellarn {

// The drives are the system's own: each query asks the system, and the system keeps each drive's
// letter. What is set here is that a drive without a medium is reported to the caller, not by a box
// of the system's own ("There is no disk in the drive").
void LoadDrives()
{
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void RefreshDrives()
{
    LoadDrives();
}

} // namespace pellarn
