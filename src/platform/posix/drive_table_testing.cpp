/*
 * Puts the process-wide drive state back to its unloaded start.
 */
#include "platform/posix/drive_table_testing.h"

#include "platform/posix/loaded_drives.h"

namespace pellarn {

void ResetCurrentDrives()
{
    ProcessDrives() = LoadedDrives{};
}

} // namespace pellarn
