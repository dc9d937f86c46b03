#pragma once
// Cards and sticks that hold a file system which nothing has mounted, found under a root folder from
// sysfs and the udev data, so that the user can be told how to make them a drive.

#include "platform/posix/mountinfo.h"

#include <string>
#include <vector>

namespace pellarn {

struct UnmountedMedium
{
    std::string Device;         // "/dev/sdb1"
    std::string Label;          // as udev names it; empty when unknown
    std::string FileSystemType; // "vfat"; empty when udev has not probed the device
};

// The partitions of removable disks and cards (the disk itself when it has none) that no mount in
// mounts shows and that nothing is built on (an open encrypted mapping). Where udev has probed a device,
// only one holding a file system counts; without udev data every such device does. Reader slots without
// a medium and optical drives are left out. In the order of the disks' names.
std::vector<UnmountedMedium> FindUnmountedMedia(const std::string& root,
                                                const std::vector<MountInfoEntry>& mounts);

enum class MountWay
{
    AsRoot,        // the mount command, as root
    ThroughUdisks, // udisksctl, as the desktop's user
};

// The note for standard error that says which device holds the medium and how to mount it, as a
// bilingual string (BilingualText).
std::string UnmountedMediumHint(const UnmountedMedium& medium, MountWay way);

} // namespace pellarn
