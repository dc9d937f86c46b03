#include "platform/card_lock.h"

#include "platform/posix/file_locks.h"
#include "platform/posix/host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pellarn {

CardLock::~CardLock()
{
    Unlock();
}

uint32_t CardLock::Lock(std::string_view driveRoot)
{
    Unlock();
    host::HostPath resolved;
    if (uint32_t error = host::ResolvePath(driveRoot, resolved, host::VolumeCheck::AtRootOpen))
        return error;
    // A lock on the root folder itself: every mount and every path that shows the volume's root reaches
    // the same folder, and with it the same lock; a FUSE card without locks of its own gets the kernel's.
    host::Descriptor root(host::OpenDriveRoot(resolved, O_RDONLY));
    if (root.Get() < 0)
        return host::LastError();
    if (::flock(root.Get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? static_cast<uint32_t>(ErrorBusy) : host::LastError();
    handle_ = root.Release();
    return ErrorSuccess;
}

void CardLock::Unlock()
{
    if (Held())
        ::close(static_cast<int>(handle_));
    handle_ = NoHandle;
}

bool IsCardLocked(std::string_view driveRoot)
{
    host::HostPath resolved;
    struct stat root = {};
    if (host::ResolvePath(driveRoot, resolved) != ErrorSuccess || ::stat(resolved.Root.c_str(), &root) != 0)
        return false;
    // The kernel's table names each locked file by its device and inode, whoever holds it; reading it
    // takes nothing, where trying the lock would hold it for a moment.
    std::ifstream table("/proc/locks");
    const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    const HeldFlock card{major(root.st_dev), minor(root.st_dev), static_cast<uint64_t>(root.st_ino)};
    for (const HeldFlock& lock : ParseHeldFlocks(text))
        if (lock == card)
            return true;
    return false;
}

} // namespace pellarn
