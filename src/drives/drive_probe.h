#pragma once
// Questions about one drive named by its letter: what its volume reports, what kind of drive it is as a
// nine-character label, and whether the setup takes that kind of drive as a target. Each call makes at
// most one drive query and keeps nothing.

#include <cstdint>
#include <string>

namespace pellarn {

// The volume information of one drive root. The three numbers mean something only when Valid is true.
struct TDriveInfo
{
    bool Valid = false;
    std::string Root;       // the root path queried: the argument's first character, then ":\"
    std::string VolumeName; // the label; empty when the volume has none and when the query failed
    uint32_t SerialNumber = 0;
    uint32_t MaxComponentLength = 0;
    uint32_t FileSystemFlags = 0;
};

// Fills info for the drive of drive's first character ("E", "E:", "E:\", "E:\x" alike). On failure
// Valid is false and VolumeName empty; the numbers are left as they were.
void GetDriveInfo(const std::string& drive, TDriveInfo& info);

// "unknown! ", "No Root! ", "Removable", "Fixed-HDD", "Network  ", "CD-ROM   ", "RAM-Disk " for the codes
// 0 to 6, "noDefine!" above; "unknown! " for the empty path, which is not queried.
std::string DriveTypeName(const std::string& path);

// True for removable, fixed and RAM-disk drives; false for the empty path, which is not queried.
bool IsInstallableDrive(const std::string& path);

// Pure: the same for a drive type code (platform/drives.h).
bool IsInstallableType(uint32_t type);

} // namespace pellarn
