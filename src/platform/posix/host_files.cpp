/*
 * Resolves Windows paths to host paths, opens what lies below a drive's root without following
 * links there, and supplies byte copying, folder listing and descriptor ownership. ResolvePath
 * fills a HostPath; OpenParentBeneath and OpenBeneathRoot each open its root through
 * OpenDriveRoot, which compares the mount stamp again, and then resolve the rest from that
 * descriptor. The open functions that return -1 leave the reason in errno, and LastError or
 * FolderResolutionError turns it into a Windows error, so nothing that changes errno may come
 * between.
 */
#include "platform/posix/host_files.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/errno_table.h"
#include "platform/posix/paths.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pellarn::host {

namespace {

// Mount ids that are never reused where the kernel has them (Linux 6.8); older kernels ignore the bit.
#ifndef STATX_MNT_ID_UNIQUE
constexpr unsigned int STATX_MNT_ID_UNIQUE = 0x4000U;
#endif

// Older kernels can give a mount id to a later mount, so the device number is kept beside it.
// AT_NO_AUTOMOUNT keeps the question itself from mounting anything.
std::optional<MountStamp> MountStampOf(int dirfd, const char* path, int flags)
{
    struct statx facts = {};
    if (::statx(dirfd, path, flags | AT_NO_AUTOMOUNT, STATX_MNT_ID | STATX_MNT_ID_UNIQUE, &facts) != 0)
        return std::nullopt;
    return MountStamp{facts.stx_mnt_id, makedev(facts.stx_dev_major, facts.stx_dev_minor)};
}

} // namespace

std::optional<MountStamp> ReadMountStamp(const std::string& hostFolder)
{
    return MountStampOf(AT_FDCWD, hostFolder.c_str(), 0);
}

uint32_t ResolvePath(std::string_view windowsPath, HostPath& resolved, VolumeCheck check)
{
    const DriveTable& drives = CurrentDrives();
    std::optional<std::string> path = HostPathOf(drives, windowsPath);
    if (!path)
        return ErrorPathNotFound;
    const DriveEntry* drive = drives.Find(windowsPath[0]);
    if (!drive->HasMedium)
        return ErrorNotReady;
    // A failed reading is an empty optional, which also differs from the recorded stamp and so
    // counts as a changed mount. A drive with no recorded stamp skips the check.
    if (check == VolumeCheck::Now && drive->Mount && ReadMountStamp(drive->HostRoot) != drive->Mount)
        return ErrorPathNotFound;
    resolved.IsDriveRoot = *path == drive->HostRoot;
    resolved.Root = drive->HostRoot;
    resolved.Path = std::move(*path);
    resolved.Mount = drive->Mount;
    return ErrorSuccess;
}

int OpenDriveRoot(const HostPath& path, int flags)
{
    Descriptor root(::open(path.Root.c_str(), flags | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0)
        return -1;
    // Asked of the opened folder, so that a card pulled out after the check is not taken for the folder
    // that it leaves behind.
    if (path.Mount && MountStampOf(root.Get(), "", AT_EMPTY_PATH) != path.Mount) {
        errno = ENOTDIR; // path not found, as for a letter with no drive
        return -1;
    }
    return root.Release();
}

namespace {

// A folder where one is needed below the root: a link, a file or nothing there is a missing path.
uint32_t FolderResolutionError()
{
    // With openat2, ELOOP means that a link was met and EXDEV that the path would leave the root.
    return errno == ELOOP || errno == ENOTDIR || errno == ENOENT || errno == EXDEV
               ? static_cast<uint32_t>(ErrorPathNotFound)
               : LastError();
}

constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Component by component, for kernels without openat2.
int OpenRelativeByComponents(int root, const std::string& relative)
{
    // A duplicate, so that the loop can close each folder it leaves while the caller's root stays
    // open.
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    while (current.Get() >= 0 && start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        // O_NOFOLLOW guards only the last component of a path, hence one openat for each. "a/b"
        // opens "a" with start 0 and end 1, then "b" from start 2; start becomes 4, past the size
        // of 3, and the loop ends.
        Descriptor next(::openat(current.Get(), relative.substr(start, end - start).c_str(), folderFlags));
        if (next.Get() < 0)
            return -1;
        current = Descriptor(next.Release());
        start = end + 1;
    }
    return current.Release();
}

// openat2 without following any link and without leaving dirfd; -1 with ENOSYS on kernels without it.
int OpenWithoutLinks(int dirfd, const char* relative, uint64_t flags, uint64_t mode)
{
    static bool haveOpenat2 = true;
    if (!haveOpenat2) {
        errno = ENOSYS;
        return -1;
    }
    struct open_how how = {};
    how.flags = flags;
    // openat2 rejects a nonzero mode unless the flags create a file.
    how.mode = mode;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd;
    // The kernel gives EAGAIN when a rename or mount elsewhere disturbs the resolution of "..", so
    // the call is repeated.
    do
        fd = static_cast<int>(::syscall(SYS_openat2, dirfd, relative, &how, sizeof how));
    while (fd < 0 && errno == EAGAIN);
    if (fd < 0 && errno == ENOSYS)
        haveOpenat2 = false;
    return fd;
}

int OpenRelativeFolder(int root, const std::string& relative)
{
    const int fd = OpenWithoutLinks(root, relative.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    // Only ENOSYS leads to the fallback; any other failure is an answer about the path and stands.
    if (fd >= 0 || errno != ENOSYS)
        return fd;
    return OpenRelativeByComponents(root, relative);
}

// The path below the drive's root, without the separators that lead it.
std::string_view RelativeToRoot(const HostPath& path)
{
    // Path must begin with Root. "/mnt/a/dir/f" under "/mnt/a" gives "dir/f". The view points into
    // path and must not outlive it.
    std::string_view relative = std::string_view(path.Path).substr(path.Root.size());
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    return relative;
}

} // namespace

uint32_t OpenParentBeneath(const HostPath& path, Descriptor& parent, std::string& name)
{
    // The drive's root itself may be reached through links: it is where the user put the card.
    Descriptor root(OpenDriveRoot(path, O_PATH));
    if (root.Get() < 0)
        return FolderResolutionError();
    const std::string_view relative = RelativeToRoot(path);
    const size_t cut = relative.rfind('/');
    // "dir/f" gives the name "f" and the parent "dir"; "f" alone gives the root as parent, and the
    // root itself an empty name.
    name = std::string(cut == std::string_view::npos ? relative : relative.substr(cut + 1));
    if (cut == std::string_view::npos) {
        parent = std::move(root);
        return ErrorSuccess;
    }
    Descriptor folder(OpenRelativeFolder(root.Get(), std::string(relative.substr(0, cut))));
    if (folder.Get() < 0)
        return FolderResolutionError();
    parent = std::move(folder);
    return ErrorSuccess;
}

// name must be a single component, since O_NOFOLLOW does not guard those before the last. folder
// changes only on success.
uint32_t OpenFolderBeneath(int parent, const std::string& name, Descriptor& folder)
{
    Descriptor opened(::openat(parent, name.c_str(), folderFlags));
    if (opened.Get() < 0)
        return FolderResolutionError();
    folder = std::move(opened);
    return ErrorSuccess;
}

int OpenBeneathRoot(const HostPath& path, int flags, mode_t mode)
{
    const std::string relative(RelativeToRoot(path));
    if (relative.empty()) {
        errno = EISDIR;
        return -1;
    }
    Descriptor root(OpenDriveRoot(path, O_PATH));
    if (root.Get() < 0)
        return -1;
    return OpenWithoutLinks(root.Get(), relative.c_str(), static_cast<uint64_t>(flags), mode);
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
    // A link to a folder thus counts as a folder, with the reparse point flag added.
    const struct stat& effective = (isLink && targetStat != nullptr) ? *targetStat : linkStat;
    // A dangling link counts as a file, which is what removes it.
    uint32_t attributes = S_ISDIR(effective.st_mode)                                 ? FileAttributeFolder
                          : S_ISREG(effective.st_mode) || S_ISLNK(effective.st_mode) ? FileAttributeArchive
                                                                                     : FileAttributeDevice;
    // A link is never marked read-only; for the rest the owner's write bit decides, not what this
    // process may do.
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

constexpr size_t copyPiece = size_t{1} << 20;

CopyResult CopyBytes(int from, int to, int64_t length)
{
    if (length <= 0)
        return {};
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[copyPiece]);
    if (!buffer)
        return {ErrorNotEnoughMemory, CopySide::Source};
    while (length > 0) {
        // With 2.5 MiB to copy, the pieces are 1048576, 1048576 and 524288 bytes.
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, copyPiece));
        size_t got = 0;
        if (uint32_t error = TransferAll(
                [&](size_t done, size_t left) { return ::read(from, buffer.get() + done, left); }, want, got))
            return {error, CopySide::Source};
        // The source ended before length, for example because it was shortened meanwhile. Bytes
        // beyond length are not copied.
        if (got < want)
            return {ErrorHandleEof, CopySide::Source};
        size_t put = 0;
        if (uint32_t error = TransferAll(
                [&](size_t done, size_t left) { return ::write(to, buffer.get() + done, left); }, got, put))
            return {error, CopySide::Target};
        if (put < got)
            return {ErrorDiskFull, CopySide::Target};
        length -= static_cast<int64_t>(got);
    }
    return {};
}

namespace {

// Zero stands for an unknown type; some file systems do not fill d_type in.
mode_t TypeOf(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return S_IFDIR;
    case DT_REG:
        return S_IFREG;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    case DT_SOCK:
        return S_IFSOCK;
    default:
        return 0;
    }
}

} // namespace

uint32_t ReadFolderEntries(int folder, std::vector<HostEntry>& entries)
{
    entries.clear();
    // A reading of its own, so that the folder's descriptor keeps serving the caller.
    DIR* dir = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir == nullptr)
        return LastError();
    uint32_t result = ErrorSuccess;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            if (errno != 0)
                result = LastError();
            break;
        }
        const std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        mode_t type = TypeOf(item->d_type);
        struct stat st;
        // If this fails too, the entry is listed with type 0 rather than dropped.
        if (type == 0 && ::fstatat(folder, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = st.st_mode & S_IFMT;
        entries.push_back({std::string(name), type});
    }
    ::closedir(dir);
    // After a read error, entries holds what was read before it.
    return result;
}

Descriptor::~Descriptor()
{
    // Nobody is left to hear of a failed close; callers who care call Close themselves.
    static_cast<void>(Close());
}

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // Assigning to itself would otherwise close the descriptor and lose it.
    if (this != &other) {
        static_cast<void>(Close());
        fd_ = other.Release();
    }
    return *this;
}

int Descriptor::Release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int Descriptor::Close()
{
    // An empty or already closed Descriptor counts as success, so the destructor may follow an
    // explicit Close.
    if (fd_ < 0)
        return 0;
    int result = ::close(fd_);
    // Forgotten even after a failed close: Linux frees the number anyway, and a second close could
    // hit a descriptor opened since.
    fd_ = -1;
    return result;
}

} // namespace pellarn::host
