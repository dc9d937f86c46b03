#include "platform/card_lock.h"

#include "platform/posix/host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

} // namespace pellarn
