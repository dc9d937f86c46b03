#pragma once
// The host's volumes as drive letters, worked out from the files under a root folder: the mount
// table (/proc/self/mountinfo), sysfs and the udev data. Nothing here makes a system call on a volume;
// DetectDrives (volumes.h) adds what only the mounted file system itself can tell.

#include "platform/posix/block_devices.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/mountinfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace pellarn {

struct DetectedVolume
{
    DriveEntry Entry;
    std::string FileSystemType; // udev's name for the file system when the mount says only "fuseblk"
    std::string DeviceName;     // the kernel's name of the block device ("sdb1"); empty without one
    std::string MountOptions;   // the mount's options and then its file system's, joined by ","
    bool LabelKnown = false;    // udev has probed the file system, or named its label
};

// Pure: whether a mount is one a user could mean as a drive. The root mount always is; so are disk
// file systems, FUSE and network file systems, and a writable tmpfs or ramfs that a user mounted
// outside the system's folders. Nothing under /proc, /sys, /dev, /run (but /run/media), /snap, /boot,
// /efi or the container engines' folders of /var/lib is, nor overlay, squashfs and pseudo file systems.
bool IsUserVolumeMount(const MountInfoEntry& mount);

// C: is the volume mounted at "/". D: onward go first to the fixed and other volumes, then to the
// removable ones, so that a card comes after every disk and the dialog's preselection of the last drive
// lands on it; within each group the mounted volumes follow the order of their mount points and the
// reader slots without a medium come after them in the order of their device names. Letters after Z:
// are not given. Only the mounts that IsUserVolumeMount keeps count, a file bound onto a file is no
// volume, and a file system mounted in several places counts once.
std::vector<DetectedVolume> DetectVolumes(const std::string& root);

// The serial number of a volume from the UUID that blkid gives it: "1234-ABCD" (FAT, exFAT) is the
// serial itself; 16 hex digits (NTFS) hold a 64-bit serial whose low 32 bits Windows reports; of a
// 128-bit UUID ("0f3e5a1c-8d2b-...") the first 32 bits are taken. 0 for any other shape (the dates
// that ISO 9660 volumes carry).
uint32_t SerialFromUuid(std::string_view uuid);

// The file-system flags that Windows reports for that kind of file system.
uint32_t FileSystemFlagsOf(std::string_view fileSystemType, bool readOnly);

bool IsFatFamily(std::string_view fileSystemType);

// A card (in a reader of any kind) or a device on a disk that the kernel calls removable.
bool IsCardOrRemovable(const BlockDevice& device);

// The kernel's name of an optical drive ("sr0").
bool IsOpticalName(std::string_view name);

// FAT proper, whose labels are stored in a DOS code page (exFAT's are UTF-16).
bool IsFatLabelType(std::string_view fileSystemType);

// Pure: the name that Windows gives a file system of that type in the mount table (or that udev gives a
// "fuseblk" one) and that many clusters: "FAT" or, from 65,525 clusters on, "FAT32" for FAT proper and
// a FAT card served by fusefat; "exFAT"; "NTFS"; every other type by its own name.
std::string WindowsFileSystemName(std::string_view fileSystemType, uint64_t clusters);

} // namespace pellarn
