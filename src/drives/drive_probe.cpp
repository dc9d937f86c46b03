/*
 * Answers questions about a drive through two system calls, one for the volume and one for the
 * type. GetDriveInfo builds its own root from the first character, while DriveTypeName and
 * IsInstallableDrive pass their path on unchanged. IsInstallableType holds the rule for suitable
 * targets, so a caller that already has a type code can apply it without another query.
 */
#include "drives/drive_probe.h"

#include "platform/drives.h"
#include "platform/volume_queries.h"

#include <array>
#include <cstring>

namespace pellarn {
namespace {

// 260 characters and the ending zero.
constexpr uint32_t VolumeNameBufferSize = 261;

} // namespace

void GetDriveInfo(const std::string& drive, TDriveInfo& info)
{
    // An empty designation names no drive; it is not queried.
    if (drive.empty()) {
        info.Root.clear();
        info.VolumeName.clear();
        info.Valid = false;
        return;
    }
    // The volume query needs the trailing backslash on a root path.
    info.Root = std::string{drive[0], ':', '\\'};
    std::array<char, VolumeNameBufferSize> name{};
    const int succeeded =
        GetVolumeInformationA(info.Root.c_str(), name.data(), VolumeNameBufferSize, &info.SerialNumber,
                              &info.MaxComponentLength, &info.FileSystemFlags, nullptr, 0);
    if (succeeded != 0) {
        // The label ends at the first zero, and the search for it stays within the 261 bytes of
        // the buffer.
        info.VolumeName.assign(name.data(), strnlen(name.data(), name.size()));
        info.Valid = true;
    } else {
        // A reused info may still carry the label of an earlier drive. The numbers are not reset,
        // so Valid has to be checked before they are read.
        info.VolumeName.clear();
        info.Valid = false;
    }
}

std::string DriveTypeName(const std::string& path)
{
    if (path.empty())
        return "unknown! ";
    switch (GetDriveTypeA(path.c_str())) {
    case DriveUnknown:
        return "unknown! ";
    case DriveNoRootDir:
        return "No Root! ";
    case DriveRemovable:
        return "Removable";
    case DriveFixed:
        return "Fixed-HDD";
    case DriveRemote:
        return "Network  ";
    case DriveCdRom:
        return "CD-ROM   ";
    case DriveRamDisk:
        return "RAM-Disk ";
    default:
        return "noDefine!";
    }
}

bool IsInstallableDrive(const std::string& path)
{
    if (path.empty())
        return false;
    return IsInstallableType(GetDriveTypeA(path.c_str()));
}

bool IsInstallableType(uint32_t type)
{
    return type == DriveRemovable || type == DriveFixed || type == DriveRamDisk;
}

} // namespace pellarn
