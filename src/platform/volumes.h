#pragma once
// Detection of the host's mounted volumes as drive letters (used when PELLARN_DRIVES is not set).

#include "platform/drive_table.h"

namespace pellarn {

// C: is the volume mounted at "/"; the other volumes get D: onward.
DriveTable DetectDrives();

} // namespace pellarn
