#include "platform/drive_space.h"

#include "platform/posix/block_devices.h"
#include "platform/posix/host_files.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/udev_data.h"
#include "platform/posix/volume_detection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace pellarn {
namespace {

// The type of the mount that holds the open folder, by its device in the mount table; a "fuseblk" one
// by what udev found on its block device. Empty when the table does not tell.
std::string MountTypeOf(int folder)
{
    struct stat st;
    if (::fstat(folder, &st) != 0)
        return {};
    std::string type, source;
    for (const MountInfoEntry& mount : ParseMountInfo(ReadWholeFile("/proc/self/mountinfo")))
        if (mount.Major == major(st.st_dev) && mount.Minor == minor(st.st_dev)) {
            type = mount.FileSystemType;
            source = mount.Source;
        }
    struct stat device;
    if (type == "fuseblk" && ::stat(source.c_str(), &device) == 0 && S_ISBLK(device.st_mode)) {
        const VolumeNames names = ReadVolumeNames("/", major(device.st_rdev), minor(device.st_rdev),
                                                  std::string(host::BaseName(source)));
        if (!names.FileSystemType.empty())
            type = names.FileSystemType;
    }
    return type;
}

} // namespace

DriveSpace ReadDriveSpace(std::string_view path)
{
    host::HostPath resolved;
    if (uint32_t error = host::ResolvePath(path, resolved, host::VolumeCheck::AtRootOpen))
        return {error, 0, 0, {}};
    host::Descriptor root(host::OpenDriveRoot(resolved, O_RDONLY));
    if (root.Get() < 0)
        return {errno == ENOTDIR ? static_cast<uint32_t>(ErrorPathNotFound) : host::LastError(), 0, 0, {}};
    struct statvfs facts;
    if (::fstatvfs(root.Get(), &facts) != 0)
        return {host::LastError(), 0, 0, {}};
    // The available blocks, not the free ones: what root alone may use is no space for the user.
    const uint64_t unit = facts.f_frsize != 0 ? facts.f_frsize : facts.f_bsize;
    const std::string type = MountTypeOf(root.Get());
    return {ErrorSuccess, static_cast<uint64_t>(facts.f_bavail) * unit, unit,
            type.empty() ? std::string() : WindowsFileSystemName(type, facts.f_blocks)};
}

} // namespace pellarn
