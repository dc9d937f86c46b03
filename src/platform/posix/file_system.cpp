#include "platform/file_system.h"

#include "platform/errors.h"
#include "platform/interruption.h"
#include "platform/posix/errno_table.h"
#include "platform/posix/folder_move.h"
#include "platform/posix/host_files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <utility>

namespace pellarn {
namespace {

using host::Descriptor;
using host::HostPath;
using host::LastError;
using host::ResolvePath;

// A stream's handle is the descriptor it holds.
int FdOf(intptr_t handle)
{
    return static_cast<int>(handle);
}

bool IsReadOnly(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) == 0;
}

// The errno of a create in a folder that does not exist is ENOENT; Windows says the path is missing.
uint32_t CreateError()
{
    return errno == ENOENT ? static_cast<uint32_t>(ErrorPathNotFound) : LastError();
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path resolved to the folder that holds it, opened without following links, and its name there.
struct EntryBeneath
{
    HostPath Resolved;
    Descriptor Parent;
    std::string Name;
};

uint32_t LocateEntry(std::string_view path, EntryBeneath& entry)
{
    if (uint32_t error = ResolvePath(path, entry.Resolved, host::VolumeCheck::AtRootOpen))
        return error;
    return host::OpenParentBeneath(entry.Resolved, entry.Parent, entry.Name);
}

// What stands at the entry, a link itself rather than its target; ENOENT when nothing does.
int StatEntry(const EntryBeneath& entry, struct stat& st)
{
    if (entry.Name.empty())
        return ::fstat(entry.Parent.Get(), &st);
    return ::fstatat(entry.Parent.Get(), entry.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

// Makes room for a new file at the entry: what stands there goes, so that the new file never shares
// anything with it. A link is removed, not written through; a file is removed rather than emptied,
// since some file systems (FAT served through FUSE) cannot shorten a file and would keep its old tail.
// Folders, read-only files and anything that is not a file may not be replaced. With HeldFiles::Refused, a
// file that another exclusive opener holds is not removed either (32).
enum class HeldFiles
{
    Ignored,
    Refused,
};

uint32_t ClearForNewFile(const EntryBeneath& entry, HeldFiles held)
{
    if (entry.Name.empty())
        return ErrorAccessDenied;
    struct stat st;
    if (StatEntry(entry, st) != 0)
        return errno == ENOENT ? static_cast<uint32_t>(ErrorSuccess) : LastError();
    if (!S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode) || IsReadOnly(st))
            return ErrorAccessDenied;
        if (held == HeldFiles::Refused) {
            Descriptor existing(::openat(entry.Parent.Get(), entry.Name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (existing.Get() >= 0 && ::flock(existing.Get(), LOCK_EX | LOCK_NB) != 0 &&
                errno == EWOULDBLOCK)
                return ErrorSharingViolation;
        }
    }
    return ::unlinkat(entry.Parent.Get(), entry.Name.c_str(), 0) == 0 ? ErrorSuccess : LastError();
}

// Whether an in-kernel copy cannot be used between these two files at all, rather than failed.
bool IsUnsupported(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == EPERM;
}

enum class KernelCopy
{
    CopyFileRange,
    SendFile,
};

// Copies in the kernel as far as it goes; returns the bytes left. A failure hands the rest to the
// piecewise copy, which fails again on the side that is at fault; so does a stop request, which the
// piecewise copy then reports. The pieces are small enough for a stop to come within a second.
int64_t CopyInKernel(int from, int to, int64_t length, KernelCopy way)
{
    while (length > 0) {
        if (RequestedStopSignal() != 0)
            return length;
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, int64_t{1} << 20));
        const ssize_t done = way == KernelCopy::CopyFileRange
                                 ? ::copy_file_range(from, nullptr, to, nullptr, want, 0)
                                 : ::sendfile(to, from, nullptr, want);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return length;
        length -= done;
    }
    return 0;
}

// The usual create, where nothing stands at the path yet: one step from the drive's root makes the
// file, following no link. Anything else there (a file, a folder, a link, a FIFO) is left to the way
// that looks first, so that no such entry is ever opened here.
Descriptor CreateAbsentFile(std::string_view path)
{
    HostPath resolved;
    if (ResolvePath(path, resolved, host::VolumeCheck::AtRootOpen) != ErrorSuccess || resolved.IsDriveRoot)
        return Descriptor();
    return Descriptor(
        host::OpenBeneathRoot(resolved, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666));
}

} // namespace

AttributesResult ReadPathAttributes(std::string_view path)
{
    HostPath resolved;
    if (uint32_t error = ResolvePath(path, resolved))
        return {error, 0};
    struct stat linkStat;
    if (::lstat(resolved.Path.c_str(), &linkStat) != 0)
        return {LastError(), 0};
    struct stat targetStat;
    const bool followed = S_ISLNK(linkStat.st_mode) && ::stat(resolved.Path.c_str(), &targetStat) == 0;
    const std::string_view name = resolved.IsDriveRoot ? std::string_view() : host::BaseName(resolved.Path);
    return {ErrorSuccess, host::AttributesOf(name, linkStat, followed ? &targetStat : nullptr)};
}

IdentityResult ReadFileIdentity(std::string_view path)
{
    HostPath resolved;
    if (uint32_t error = ResolvePath(path, resolved))
        return {error, {}};
    struct stat st;
    if (::stat(resolved.Path.c_str(), &st) != 0)
        return {LastError(), {}};
    return {ErrorSuccess, {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}};
}

uint32_t RemoveFile(std::string_view path)
{
    EntryBeneath entry;
    if (uint32_t error = LocateEntry(path, entry))
        return error;
    struct stat st;
    if (StatEntry(entry, st) != 0)
        return LastError();
    if (entry.Name.empty() || S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnly(st)))
        return ErrorAccessDenied;
    return ::unlinkat(entry.Parent.Get(), entry.Name.c_str(), 0) == 0 ? ErrorSuccess : LastError();
}

uint32_t RemoveEmptyFolder(std::string_view path)
{
    EntryBeneath entry;
    if (uint32_t error = LocateEntry(path, entry))
        return error;
    struct stat st;
    if (StatEntry(entry, st) != 0)
        return LastError();
    if (entry.Name.empty())
        return ErrorAccessDenied;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::fstatat(entry.Parent.Get(), entry.Name.c_str(), &target, 0) != 0 || !S_ISDIR(target.st_mode))
            return ErrorDirectory;
        return ::unlinkat(entry.Parent.Get(), entry.Name.c_str(), 0) == 0 ? ErrorSuccess : LastError();
    }
    if (!S_ISDIR(st.st_mode))
        return ErrorDirectory;
    if (IsReadOnly(st))
        return ErrorAccessDenied;
    if (::unlinkat(entry.Parent.Get(), entry.Name.c_str(), AT_REMOVEDIR) == 0)
        return ErrorSuccess;
    return errno == EEXIST ? static_cast<uint32_t>(ErrorDirNotEmpty) : LastError();
}

uint32_t MakeFolder(std::string_view path)
{
    EntryBeneath entry;
    if (uint32_t error = LocateEntry(path, entry))
        return error;
    if (entry.Name.empty())
        return ErrorAlreadyExists;
    return ::mkdirat(entry.Parent.Get(), entry.Name.c_str(), 0777) == 0 ? ErrorSuccess : CreateError();
}

uint32_t MakeFolderPath(std::string_view path)
{
    HostPath resolved;
    if (uint32_t error = ResolvePath(path, resolved))
        return error;
    // Walk down from the drive's root, which must exist: a drive's root is never created, and no link
    // below it is followed.
    Descriptor current(host::OpenDriveRoot(resolved, O_PATH));
    if (current.Get() < 0)
        return CreateError();
    const std::string relative = resolved.Path.substr(resolved.Root.size());
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        if (::mkdirat(current.Get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return CreateError();
        Descriptor next;
        if (host::OpenFolderBeneath(current.Get(), name, next) != ErrorSuccess) {
            struct stat st;
            const bool isLink =
                ::fstatat(current.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            return isLink ? static_cast<uint32_t>(ErrorPathNotFound)
                          : static_cast<uint32_t>(ErrorAlreadyExists);
        }
        current = std::move(next);
    }
    return ErrorSuccess;
}

uint32_t RenamePath(std::string_view from, std::string_view to)
{
    EntryBeneath source, target;
    if (uint32_t error = LocateEntry(from, source))
        return error;
    if (uint32_t error = LocateEntry(to, target))
        return error;
    if (source.Name.empty() || target.Name.empty())
        return ErrorAccessDenied;
    struct stat sourceStat;
    if (StatEntry(source, sourceStat) != 0)
        return LastError();
    if (S_ISDIR(sourceStat.st_mode) && host::LosesContentsOnFolderRename(source.Parent.Get())) {
        struct stat st;
        if (StatEntry(target, st) == 0)
            return ErrorAlreadyExists;
        return host::MoveFolderByCopy(source.Parent.Get(), source.Name, target.Parent.Get(), target.Name);
    }
    if (::renameat2(source.Parent.Get(), source.Name.c_str(), target.Parent.Get(), target.Name.c_str(),
                    RENAME_NOREPLACE) == 0)
        return ErrorSuccess;
    if (errno != EINVAL && errno != ENOSYS)
        return LastError();
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st;
    if (StatEntry(target, st) == 0)
        return ErrorAlreadyExists;
    return ::renameat(source.Parent.Get(), source.Name.c_str(), target.Parent.Get(), target.Name.c_str()) == 0
               ? ErrorSuccess
               : LastError();
}

uint32_t CopyWholeFile(std::string_view from, std::string_view to)
{
    EntryBeneath source, target;
    if (uint32_t error = LocateEntry(from, source))
        return error;
    if (uint32_t error = LocateEntry(to, target))
        return error;
    if (source.Name.empty())
        return ErrorAccessDenied;
    // What is moved is the entry itself: a link is not followed, so nothing outside comes along.
    Descriptor in(
        ::openat(source.Parent.Get(), source.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.Get() < 0)
        return errno == ELOOP ? static_cast<uint32_t>(ErrorPathNotFound) : LastError();
    struct stat sourceStat;
    if (::fstat(in.Get(), &sourceStat) != 0)
        return LastError();
    if (!S_ISREG(sourceStat.st_mode))
        return ErrorAccessDenied;
    struct stat targetStat;
    if (StatEntry(target, targetStat) == 0 && SameFile(sourceStat, targetStat))
        return ErrorSharingViolation;
    if (uint32_t error = ClearForNewFile(target, HeldFiles::Ignored))
        return error;
    Descriptor out(::openat(target.Parent.Get(), target.Name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (out.Get() < 0)
        return CreateError();
    CopyResult copied = host::CopyBytes(in.Get(), out.Get(), sourceStat.st_size);
    uint32_t error = copied.Error;
    // Only what stands for the read-only attribute is carried over, never the other mode bits.
    struct stat outStat;
    if (error == ErrorSuccess && IsReadOnly(sourceStat) &&
        (::fstat(out.Get(), &outStat) != 0 || ::fchmod(out.Get(), outStat.st_mode & 0555 & ~S_IFMT) != 0))
        error = LastError();
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
    if (error == ErrorSuccess && ::futimens(out.Get(), times) != 0)
        error = LastError();
    if (out.Close() != 0 && error == ErrorSuccess)
        error = LastError();
    if (error != ErrorSuccess)
        ::unlinkat(target.Parent.Get(), target.Name.c_str(), 0);
    return error;
}

uint32_t FlushVolume(std::string_view path)
{
    HostPath resolved;
    if (uint32_t error = ResolvePath(path, resolved))
        return error;
    Descriptor root(host::OpenDriveRoot(resolved, O_RDONLY));
    if (root.Get() < 0)
        return LastError();
    return ::syncfs(root.Get()) == 0 ? ErrorSuccess : LastError();
}

FileStream::~FileStream()
{
    Close();
}

FileStream::FileStream(FileStream&& other) noexcept
    : handle_(std::exchange(other.handle_, NoHandle)), sizeAtOpen_(std::exchange(other.sizeAtOpen_, -1))
{
}

FileStream& FileStream::operator=(FileStream&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, NoHandle);
        sizeAtOpen_ = std::exchange(other.sizeAtOpen_, -1);
    }
    return *this;
}

void FileStream::Close()
{
    if (IsOpen())
        ::close(FdOf(handle_));
    handle_ = NoHandle;
    sizeAtOpen_ = -1;
}

uint32_t FileStream::Open(std::string_view path, FileOpenMode mode, FileShare share)
{
    Close();
    Descriptor fd;
    if (mode == FileOpenMode::CreateReadWrite) {
        fd = CreateAbsentFile(path);
        if (fd.Get() >= 0) {
            // A new file: empty, and not open anywhere else unless another opener got it meanwhile.
            if (share == FileShare::Exclusive && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
                return errno == EWOULDBLOCK ? static_cast<uint32_t>(ErrorSharingViolation) : LastError();
            handle_ = fd.Release();
            return ErrorSuccess;
        }
        EntryBeneath entry;
        if (uint32_t error = LocateEntry(path, entry))
            return error;
        if (uint32_t error = ClearForNewFile(entry, HeldFiles::Refused))
            return error;
        fd = Descriptor(::openat(entry.Parent.Get(), entry.Name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
        if (fd.Get() < 0)
            return CreateError();
    } else {
        HostPath resolved;
        if (uint32_t error = ResolvePath(path, resolved))
            return error;
        // Without blocking: a FIFO or a device must not stop the program before its type is known.
        fd = Descriptor(::open(resolved.Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() < 0)
            return LastError();
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
        return LastError();
    if (!S_ISREG(st.st_mode))
        return ErrorAccessDenied;
    // Linux has no mandatory share modes: an exclusive open takes an advisory lock, which every other
    // exclusive open of this program (and of programs that lock likewise) respects; a reader that
    // denies writing shares its lock with other such readers.
    if (share != FileShare::DenyNone &&
        ::flock(fd.Get(), (share == FileShare::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? static_cast<uint32_t>(ErrorSharingViolation) : LastError();
    handle_ = fd.Release();
    // What was read is kept; a stream that writes asks again each time.
    sizeAtOpen_ = mode == FileOpenMode::Read ? static_cast<int64_t>(st.st_size) : -1;
    return ErrorSuccess;
}

uint32_t FileStream::Read(void* buffer, size_t count, size_t& transferred)
{
    char* bytes = static_cast<char*>(buffer);
    return host::TransferAll(
        [&](size_t done, size_t left) { return ::read(FdOf(handle_), bytes + done, left); }, count,
        transferred);
}

uint32_t FileStream::Write(const void* buffer, size_t count, size_t& transferred)
{
    const char* bytes = static_cast<const char*>(buffer);
    return host::TransferAll(
        [&](size_t done, size_t left) { return ::write(FdOf(handle_), bytes + done, left); }, count,
        transferred);
}

uint32_t FileStream::Size(int64_t& size) const
{
    if (sizeAtOpen_ >= 0) {
        size = sizeAtOpen_;
        return ErrorSuccess;
    }
    struct stat st;
    if (::fstat(FdOf(handle_), &st) != 0)
        return LastError();
    size = st.st_size;
    return ErrorSuccess;
}

uint32_t FileStream::SetLength(int64_t length)
{
    if (length < 0)
        return ErrorInvalidParameter;
    int64_t current = 0;
    if (uint32_t error = Size(current))
        return error;
    if (length > current) {
        if (::fallocate(FdOf(handle_), 0, 0, length) == 0)
            return ErrorSuccess;
        const int reserveError = errno;
        if (reserveError != EOPNOTSUPP && reserveError != EPERM && reserveError != ENOSYS) {
            // Undo what a partial reservation took; the reservation's error is the one to tell.
            static_cast<void>(::ftruncate(FdOf(handle_), current));
            return WindowsErrorFromErrno(reserveError);
        }
        // No reservation here: setting the length takes the space on file systems without holes.
        if (::ftruncate(FdOf(handle_), length) == 0)
            return ErrorSuccess;
        if (errno == EPERM || errno == EOPNOTSUPP)
            return ErrorSuccess; // the writes take the space
        const uint32_t error = LastError();
        static_cast<void>(::ftruncate(FdOf(handle_), current));
        return error;
    }
    return ::ftruncate(FdOf(handle_), length) == 0 ? ErrorSuccess : LastError();
}

uint32_t FileStream::ReadStamp(FileStamp& stamp) const
{
    struct stat st;
    if (::fstat(FdOf(handle_), &st) != 0)
        return LastError();
    stamp = {static_cast<int64_t>(st.st_size),
             static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return ErrorSuccess;
}

uint32_t FileStream::Seek(int64_t position)
{
    return ::lseek(FdOf(handle_), position, SEEK_SET) < 0 ? LastError() : ErrorSuccess;
}

CopyResult FileStream::CopyFrom(FileStream& source, int64_t length)
{
    const int from = FdOf(source.handle_);
    const int to = FdOf(handle_);
    int64_t left = CopyInKernel(from, to, length, KernelCopy::CopyFileRange);
    if (left > 0 && left == length && IsUnsupported(errno))
        left = CopyInKernel(from, to, left, KernelCopy::SendFile);
    while (left > 0) {
        if (RequestedStopSignal() != 0)
            return {ErrorOperationAborted, CopySide::None};
        const int64_t piece = std::min<int64_t>(left, int64_t{1} << 20);
        if (const CopyResult copied = host::CopyBytes(from, to, piece); copied.Error != ErrorSuccess)
            return copied;
        left -= piece;
    }
    return {};
}

} // namespace pellarn
