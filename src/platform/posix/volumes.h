#pragma once
// Detection of the host's mounted volumes as drive letters (used when PELLARN_DRIVES is not set), and
// the volume that a drive's root shows, for detected drives and a table's alike.

#include "platform/posix/drive_letters.h"
#include "platform/posix/drive_table.h"

#include <optional>
#include <vector>

namespace pellarn {

// The host's volumes in the order in which the detection gives them letters (see DetectVolumes for
// the rules), with the serial number and name length that the mounted file systems report themselves,
// and what tells each volume apart at the next detection.
std::vector<IdentifiedVolume> DetectIdentifiedVolumes();

// What a drive's root tells of the volume that it shows now, which the file layer then checks at every
// path on the drive (host_files.h). Asked only of a drive with a medium that can take an installation:
// a network share or a FUSE mount whose server does not answer would stop the program. None for the
// others and for a root that cannot be asked.
[[nodiscard]] std::optional<MountStamp> ReadDriveVolume(const DriveEntry& entry);

// The volumes of one detection as letters, as the first detection of a process gives them: C: is the
// volume mounted at "/", the other volumes get D: onward.
DriveTable DetectDrives();

} // namespace pellarn
