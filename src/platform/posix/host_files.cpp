#include "platform/posix/host_files.h"

#include "platform/drive_table.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <cerrno>
#include <unistd.h>

namespace pellarn::host {

uint32_t ResolvePath(std::string_view windowsPath, HostPath& resolved)
{
    const DriveTable& drives = CurrentDrives();
    std::optional<std::string> path = HostPathOf(drives, windowsPath);
    if (!path)
        return ErrorPathNotFound;
    const DriveEntry* drive = drives.Find(windowsPath[0]);
    if (!drive->HasMedium)
        return ErrorNotReady;
    resolved.IsDriveRoot = *path == drive->HostRoot;
    resolved.Root = drive->HostRoot;
    resolved.Path = std::move(*path);
    return ErrorSuccess;
}

std::string_view BaseName(std::string_view hostPath)
{
    size_t slash = hostPath.rfind('/');
    return slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
}

bool IsHiddenName(std::string_view name)
{
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

uint32_t AttributesOf(std::string_view name, const struct stat& linkStat, const struct stat* targetStat)
{
    const bool isLink = S_ISLNK(linkStat.st_mode);
    const struct stat& effective = (isLink && targetStat != nullptr) ? *targetStat : linkStat;
    // A dangling link counts as a file, which is what removes it.
    uint32_t attributes = S_ISDIR(effective.st_mode)                                 ? FileAttributeFolder
                          : S_ISREG(effective.st_mode) || S_ISLNK(effective.st_mode) ? FileAttributeArchive
                                                                                     : FileAttributeDevice;
    if (isLink)
        attributes |= FileAttributeReparsePoint;
    else if ((linkStat.st_mode & S_IWUSR) == 0)
        attributes |= FileAttributeReadOnly;
    if (IsHiddenName(name))
        attributes |= FileAttributeHidden;
    return attributes;
}

uint32_t LastError()
{
    return WindowsErrorFromErrno(errno);
}

Descriptor::~Descriptor()
{
    Close();
}

int Descriptor::Release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int Descriptor::Close()
{
    if (fd_ < 0)
        return 0;
    int result = ::close(fd_);
    fd_ = -1;
    return result;
}

} // namespace pellarn::host
