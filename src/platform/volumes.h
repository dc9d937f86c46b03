#pragma once
// Detection of the host's mounted volumes as drive letters (used when PELLARN_DRIVES is not set).

#include "platform/drive_table.h"

namespace pellarn {

// C: is the volume mounted at "/"; the other volumes get D: onward (see DetectVolumes for the rules),
// with the serial number and name length that the mounted file systems report themselves.
DriveTable DetectDrives();

} // namespace pellarn
