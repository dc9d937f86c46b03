#pragma once
// Detection of the host's mounted volumes as drive letters (used when PELLARN_DRIVES is not set).

#include "platform/posix/drive_letters.h"
#include "platform/posix/drive_table.h"

#include <vector>

namespace pellarn {

// The host's volumes in the order in which the detection gives them letters (see DetectVolumes for
// the rules), with the serial number and name length that the mounted file systems report themselves,
// and what tells each volume apart at the next detection.
std::vector<IdentifiedVolume> DetectIdentifiedVolumes();

// The volumes of one detection as letters, as the first detection of a process gives them: C: is the
// volume mounted at "/", the other volumes get D: onward.
DriveTable DetectDrives();

} // namespace pellarn
