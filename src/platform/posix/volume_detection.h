#pragma once
// The host's volumes as drive letters, worked out from the files under a root folder: the mount
// table (/proc/self/mountinfo), sysfs and the udev data. Nothing here makes a system call on a volume;
// DetectDrives (volumes.h) adds what only the mounted file system itself can tell.

#include "platform/drive_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace pellarn {

struct DetectedVolume
{
    DriveEntry Entry;
    std::string FileSystemType; // udev's name for the file system when the mount says only "fuseblk"
};

// C: is the volume mounted at "/"; the other volumes follow from D: in the order of their mount
// points, then the card-reader slots without a card in the order of their device names; letters after
// Z: are not given. Pseudo file systems, the system's own tmpfs mounts, snaps, /boot and the EFI
// partition are left out, and a file system mounted in several places counts once.
std::vector<DetectedVolume> DetectVolumes(const std::string& root);

// The serial number of a volume from the UUID that blkid gives it: "1234-ABCD" (FAT, exFAT) is the
// serial itself; 16 hex digits (NTFS) hold a 64-bit serial whose low 32 bits Windows reports; of a
// 128-bit UUID ("0f3e5a1c-8d2b-...") the first 32 bits are taken. 0 for any other shape (the dates
// that ISO 9660 volumes carry).
uint32_t SerialFromUuid(std::string_view uuid);

// The file-system flags that Windows reports for that kind of file system.
uint32_t FileSystemFlagsOf(std::string_view fileSystemType, bool readOnly);

bool IsFatFamily(std::string_view fileSystemType);

} // namespace pellarn
