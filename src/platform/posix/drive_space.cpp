#include "platform/drive_space.h"

#include "platform/posix/host_files.h"

#include <fcntl.h>
#include <sys/statvfs.h>

namespace pellarn {

DriveSpace ReadDriveSpace(std::string_view path)
{
    host::HostPath resolved;
    if (uint32_t error = host::ResolvePath(path, resolved, host::VolumeCheck::AtRootOpen))
        return {error, 0, 0};
    host::Descriptor root(host::OpenDriveRoot(resolved, O_RDONLY));
    if (root.Get() < 0)
        return {errno == ENOTDIR ? static_cast<uint32_t>(ErrorPathNotFound) : host::LastError(), 0, 0};
    struct statvfs facts;
    if (::fstatvfs(root.Get(), &facts) != 0)
        return {host::LastError(), 0, 0};
    // The available blocks, not the free ones: what root alone may use is no space for the user.
    const uint64_t unit = facts.f_frsize != 0 ? facts.f_frsize : facts.f_bsize;
    return {ErrorSuccess, static_cast<uint64_t>(facts.f_bavail) * unit, unit};
}

} // namespace pellarn
