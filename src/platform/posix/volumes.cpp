#include "platform/volumes.h"

namespace pellarn {

DriveTable DetectDrives()
{
    DriveTable table;
    DriveEntry system;
    system.Letter = 'C';
    system.HostRoot = "/";
    system.Type = DriveFixed;
    table.Set(system);
    return table;
}

} // namespace pellarn
