#pragma once
// Drive letters for detected volumes that stay the same for the life of the process, however often the
// volumes are detected again.

#include "platform/posix/drive_table.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pellarn {

// What makes a volume the same one at the next detection: its file system's device and where it is
// mounted.
struct VolumeIdentity
{
    uint64_t Device = 0;    // 0 for a reader slot without a card
    std::string MountPoint; // the host folder, or the device path of a reader slot
    auto operator<=>(const VolumeIdentity&) const = default;
};

struct IdentifiedVolume
{
    VolumeIdentity Identity;
    DriveEntry Entry; // its letter is given by AssignDriveLetters
};

// Every letter given so far in this process, also those whose volume has gone.
struct LetterAssignments
{
    std::vector<std::pair<VolumeIdentity, char>> Given; // in the order given
};

struct DriveLettering
{
    LetterAssignments Assignments;
    DriveTable Table;
};

// Pure: a volume seen before keeps its letter; a new one, in the order of the detection, takes the first
// letter from C: to Z: not yet given; a letter whose volume has gone is never given again, and is no
// drive in the table. A new volume finds no letter once all are given, and is left out.
DriveLettering AssignDriveLetters(const LetterAssignments& previous,
                                  const std::vector<IdentifiedVolume>& detected);

} // namespace pellarn
