#include "platform/file_system.h"

#include "platform/errors.h"
#include "platform/posix/host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pellarn {
namespace {

using host::HostPath;
using host::LastError;
using host::ResolvePath;

bool IsReadOnly(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) == 0;
}

// The errno of a create in a folder that does not exist is ENOENT; Windows says the path is missing.
uint32_t CreateError()
{
    return errno == ENOENT ? static_cast<uint32_t>(ErrorPathNotFound) : LastError();
}

enum class HiddenTarget
{
    Refused,
    Allowed, // the new file is hidden too, as a copy of a hidden file is
};

// Whether a file may be replaced by a create: folders, read-only files and (unless the new file is
// hidden as well) hidden files may not.
uint32_t CheckReplaceable(const std::string& hostPath, HiddenTarget hidden)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return ErrorSuccess; // nothing there, or a dangling link: the open decides
    if (S_ISDIR(st.st_mode) || IsReadOnly(st))
        return ErrorAccessDenied;
    if (hidden == HiddenTarget::Refused && host::IsHiddenName(host::BaseName(hostPath)))
        return ErrorAccessDenied;
    return ErrorSuccess;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

uint32_t CopyContents(int from, int to)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        size_t got = 0;
        if (uint32_t error = TransferAll(
                [&](size_t done, size_t left) { return ::read(from, buffer.data() + done, left); },
                buffer.size(), got))
            return error;
        if (got == 0)
            return ErrorSuccess;
        size_t put = 0;
        if (uint32_t error = TransferAll(
                [&](size_t done, size_t left) { return ::write(to, buffer.data() + done, left); }, got, put))
            return error;
        if (put < got)
            return ErrorDiskFull;
        if (got < buffer.size())
            return ErrorSuccess;
    }
}

// The host path of a Windows path and what stands there, a link itself rather than its target.
uint32_t ResolveAndStat(std::string_view path, HostPath& resolved, struct stat& st)
{
    if (uint32_t error = ResolvePath(path, resolved))
        return error;
    return ::lstat(resolved.Path.c_str(), &st) == 0 ? ErrorSuccess : LastError();
}

} // namespace

AttributesResult ReadPathAttributes(std::string_view path)
{
    HostPath resolved;
    struct stat linkStat;
    if (uint32_t error = ResolveAndStat(path, resolved, linkStat))
        return {error, 0};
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
    HostPath resolved;
    struct stat st;
    if (uint32_t error = ResolveAndStat(path, resolved, st))
        return error;
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnly(st)))
        return ErrorAccessDenied;
    return ::unlink(resolved.Path.c_str()) == 0 ? ErrorSuccess : LastError();
}

uint32_t RemoveEmptyFolder(std::string_view path)
{
    HostPath resolved;
    struct stat st;
    if (uint32_t error = ResolveAndStat(path, resolved, st))
        return error;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::stat(resolved.Path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return ErrorDirectory;
        return ::unlink(resolved.Path.c_str()) == 0 ? ErrorSuccess : LastError();
    }
    if (!S_ISDIR(st.st_mode))
        return ErrorDirectory;
    if (resolved.IsDriveRoot || IsReadOnly(st))
        return ErrorAccessDenied;
    if (::rmdir(resolved.Path.c_str()) == 0)
        return ErrorSuccess;
    return errno == EEXIST ? static_cast<uint32_t>(ErrorDirNotEmpty) : LastError();
}

uint32_t MakeFolder(std::string_view path)
{
    HostPath resolved;
    if (uint32_t error = ResolvePath(path, resolved))
        return error;
    if (::mkdir(resolved.Path.c_str(), 0777) == 0)
        return ErrorSuccess;
    return CreateError();
}

uint32_t MakeFolderPath(std::string_view path)
{
    HostPath resolved;
    if (uint32_t error = ResolvePath(path, resolved))
        return error;
    // Walk down from the drive's root, which must exist: a drive's root is never created.
    const std::string& full = resolved.Path;
    size_t end = resolved.IsDriveRoot ? full.size() : full.find('/', resolved.Root.size() + 1);
    for (;;) {
        const std::string folder = full.substr(0, end);
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ErrorAlreadyExists;
        } else if (errno != ENOENT || resolved.IsDriveRoot || ::mkdir(folder.c_str(), 0777) != 0) {
            return CreateError();
        }
        if (end >= full.size())
            return ErrorSuccess;
        end = full.find('/', end + 1);
    }
}

uint32_t RenamePath(std::string_view from, std::string_view to)
{
    HostPath source, target;
    if (uint32_t error = ResolvePath(from, source))
        return error;
    if (uint32_t error = ResolvePath(to, target))
        return error;
    if (::renameat2(AT_FDCWD, source.Path.c_str(), AT_FDCWD, target.Path.c_str(), RENAME_NOREPLACE) == 0)
        return ErrorSuccess;
    if (errno != EINVAL && errno != ENOSYS)
        return LastError();
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st;
    if (::lstat(target.Path.c_str(), &st) == 0)
        return ErrorAlreadyExists;
    return ::rename(source.Path.c_str(), target.Path.c_str()) == 0 ? ErrorSuccess : LastError();
}

uint32_t CopyWholeFile(std::string_view from, std::string_view to)
{
    HostPath source, target;
    if (uint32_t error = ResolvePath(from, source))
        return error;
    if (uint32_t error = ResolvePath(to, target))
        return error;
    host::Descriptor in(::open(source.Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return LastError();
    struct stat sourceStat;
    if (::fstat(in.Get(), &sourceStat) != 0)
        return LastError();
    if (S_ISDIR(sourceStat.st_mode))
        return ErrorAccessDenied;
    struct stat targetStat;
    if (::stat(target.Path.c_str(), &targetStat) == 0 && SameFile(sourceStat, targetStat))
        return ErrorSharingViolation;
    const bool hiddenSource = host::IsHiddenName(host::BaseName(source.Path));
    if (uint32_t error =
            CheckReplaceable(target.Path, hiddenSource ? HiddenTarget::Allowed : HiddenTarget::Refused))
        return error;
    host::Descriptor out(::open(target.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.Get() < 0)
        return CreateError();
    uint32_t error = CopyContents(in.Get(), out.Get());
    if (error == ErrorSuccess && ::fchmod(out.Get(), sourceStat.st_mode & 07777) != 0)
        error = LastError();
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
    if (error == ErrorSuccess && ::futimens(out.Get(), times) != 0)
        error = LastError();
    if (out.Close() != 0 && error == ErrorSuccess)
        error = LastError();
    if (error != ErrorSuccess)
        ::unlink(target.Path.c_str());
    return error;
}

FileStream::~FileStream()
{
    Close();
}

FileStream::FileStream(FileStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FileStream::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

uint32_t FileStream::Open(std::string_view path, FileOpenMode mode, FileShare share)
{
    Close();
    HostPath resolved;
    if (uint32_t error = ResolvePath(path, resolved))
        return error;
    const bool create = mode == FileOpenMode::CreateReadWrite;
    if (create) {
        if (uint32_t error = CheckReplaceable(resolved.Path, HiddenTarget::Refused))
            return error;
    }
    // The create empties the file only once the lock is held, so that a file open elsewhere survives.
    host::Descriptor fd(
        ::open(resolved.Path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0666));
    if (fd.Get() < 0)
        return create ? CreateError() : LastError();
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
        return LastError();
    if (S_ISDIR(st.st_mode))
        return ErrorAccessDenied;
    // Linux has no mandatory share modes: an exclusive open takes an advisory lock, which every other
    // exclusive open of this program (and of programs that lock likewise) respects.
    if (share == FileShare::Exclusive && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? static_cast<uint32_t>(ErrorSharingViolation) : LastError();
    if (create && ::ftruncate(fd.Get(), 0) != 0)
        return LastError();
    fd_ = fd.Release();
    return ErrorSuccess;
}

uint32_t FileStream::Read(void* buffer, size_t count, size_t& transferred)
{
    char* bytes = static_cast<char*>(buffer);
    return TransferAll([&](size_t done, size_t left) { return ::read(fd_, bytes + done, left); }, count,
                       transferred);
}

uint32_t FileStream::Write(const void* buffer, size_t count, size_t& transferred)
{
    const char* bytes = static_cast<const char*>(buffer);
    return TransferAll([&](size_t done, size_t left) { return ::write(fd_, bytes + done, left); }, count,
                       transferred);
}

uint32_t FileStream::Size(int64_t& size) const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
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
        // posix_fallocate falls back to writing one byte per block where the file system lacks
        // fallocate; either way the space is taken now.
        int result = ::posix_fallocate(fd_, 0, length);
        if (result != 0) {
            // Undo what a partial reservation took; the reservation's error is the one to tell.
            const bool restored = ::ftruncate(fd_, current) == 0;
            static_cast<void>(restored);
            return WindowsErrorFromErrno(result);
        }
    }
    return ::ftruncate(fd_, length) == 0 ? ErrorSuccess : LastError();
}

uint32_t FileStream::Seek(int64_t position)
{
    return ::lseek(fd_, position, SEEK_SET) < 0 ? LastError() : ErrorSuccess;
}

} // namespace pellarn
