#pragma once
// What the POSIX file primitives share: resolving Windows-style paths to host paths, attributes from
// stat data, and the errno translation.

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/posix/drive_table.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace pellarn::host {

struct HostPath
{
    std::string Path;
    std::string Root; // the drive's host root, which Path begins with
    bool IsDriveRoot = false;
    std::optional<MountStamp> Mount; // what Root must answer: the drive's volume is still there
};

// When ResolvePath makes sure that the drive's volume is still the one at its root.
enum class VolumeCheck
{
    Now,        // here, asking the root's path
    AtRootOpen, // not here: the caller reaches the path through OpenDriveRoot, which asks the opened root
};

// 0 with the host path; 3 when no drive stands behind the path or the drive's volume has gone from its
// root, 21 when the drive has no medium.
[[nodiscard]] uint32_t ResolvePath(std::string_view windowsPath, HostPath& resolved,
                                   VolumeCheck check = VolumeCheck::Now);

// What a host folder answers about the mount it shows; none when it cannot be asked.
[[nodiscard]] std::optional<MountStamp> ReadMountStamp(const std::string& hostFolder);

// Opens the drive's root with open(2) flags; -1 with errno, ENOTDIR when the drive's volume is no longer
// the one there: nothing then reaches another volume mounted or left in its place.
[[nodiscard]] int OpenDriveRoot(const HostPath& path, int flags);

class Descriptor;

// The folder that holds a path's last component, opened without following a link at any component
// below the drive's root, and that component's name: what the setup creates, replaces, renames or
// deletes is then reached relative to it and never through a link. For a drive's root the folder is
// the root and the name is empty. A link, a file or nothing where a folder is needed: 3.
[[nodiscard]] uint32_t OpenParentBeneath(const HostPath& path, Descriptor& parent, std::string& name);

// Opens the folder name inside parent (O_PATH), not following a link there: a link or a file: 3.
[[nodiscard]] uint32_t OpenFolderBeneath(int parent, const std::string& name, Descriptor& folder);

// Opens the entry at a path below the drive's root with open(2) flags and mode in one step, following
// no link at any component. -1 with errno when that fails, ENOSYS where the kernel cannot do it in one
// step, EISDIR for the drive's root itself: the caller then takes the way by OpenParentBeneath.
[[nodiscard]] int OpenBeneathRoot(const HostPath& path, int flags, mode_t mode);

// The Windows attributes of a directory entry named name: linkStat as lstat gives it, targetStat the
// followed one (nullptr for a dangling link).
uint32_t AttributesOf(std::string_view name, const struct stat& linkStat, const struct stat* targetStat);

// The last component of a host path.
std::string_view BaseName(std::string_view hostPath);

// Whether a name is hidden: it begins with "." and is neither "." nor "..".
bool IsHiddenName(std::string_view name);

// The Windows code of the current errno.
uint32_t LastError();

// Transfers the whole count unless the end or an error stops it: one read(2) may give less.
template <typename Transfer> uint32_t TransferAll(Transfer transfer, size_t count, size_t& transferred)
{
    transferred = 0;
    while (transferred < count) {
        ssize_t done = transfer(transferred, count - transferred);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (done == 0)
            break;
        transferred += static_cast<size_t>(done);
    }
    return ErrorSuccess;
}

// One entry of a folder read: the host's name and the type bits of its mode (S_IFDIR, S_IFREG,
// S_IFLNK...), a link itself rather than its target; 0 when the type cannot be learnt.
struct HostEntry
{
    std::string Name;
    mode_t Type = 0;
};

// Every entry of the open folder but "." and "..", in the file system's order; the type comes from
// the folder read, and only where that does not tell it from a stat of the entry.
[[nodiscard]] uint32_t ReadFolderEntries(int folder, std::vector<HostEntry>& entries);

// Bounded read and write: the one way of copying that tells a failed read from a failed write.
[[nodiscard]] CopyResult CopyBytes(int from, int to, int64_t length);

// A file descriptor, closed on destruction.
class Descriptor
{
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    [[nodiscard]] int Release();
    // The close's own result; a failed close of a written file is a failed write.
    [[nodiscard]] int Close();

  private:
    int fd_;
};

} // namespace pellarn::host
