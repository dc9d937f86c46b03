#pragma once
// Which mounts make up the card behind a drive, worked out from the mount table and sysfs under a root
// folder; nothing here touches the card.

#include "platform/posix/drive_table.h"
#include "platform/posix/mountinfo.h"

#include <optional>
#include <string>
#include <vector>

namespace pellarn {

struct CardToEject
{
    std::string Device; // "/dev/sdb1"
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string DiskName;                 // the kernel's name of the whole disk ("sdb")
    std::vector<std::string> MountPoints; // every mount of the card's file system, the last made first
    // The numbers and the source that the card's mounts show; btrfs shows an anonymous device number.
    unsigned MountMajor = 0;
    unsigned MountMinor = 0;
    std::string MountSource;
};

struct EjectPlan
{
    std::optional<CardToEject> Card;
    std::string Refusal; // why not, when Card is empty: a bilingual reason (BilingualText)
};

// A drive qualifies when it is a detected removable drive with a medium (not one of a drive table
// file) and its root shows a file system on a block device, directly or through FUSE as fuseblk.
// mounts is the table read after the drive was checked to be still there.
EjectPlan PlanEject(const std::string& root, const DriveEntry& drive,
                    const std::vector<MountInfoEntry>& mounts);

// The card's mount points that mounts still holds, the last made first.
std::vector<std::string> RemainingMountPoints(const CardToEject& card,
                                              const std::vector<MountInfoEntry>& mounts);

} // namespace pellarn
