#include "platform/posix/profile_file.h"

#include "platform/posix/paths.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pellarn {
namespace {

class UniqueFd
{
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now, so that a failing close (a late write error on some file systems) is seen.
    bool Close()
    {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

// Opens a file that stat showed to be regular, without blocking, and only if it is still that file.
int OpenRegular(const std::string& path, int flags, const struct stat& expected)
{
    UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != expected.st_dev ||
        st.st_ino != expected.st_ino)
        return -1;
    return fd.Release();
}

// Whether the file may be rewritten: the system is asked whether the user (by the real user and group
// ids) may read and write it, and a file without its owner's write bit counts as write-protected, as
// the read-only attribute does on Windows, even for root.
bool MayRewrite(const std::string& path, const struct stat& st)
{
    return (st.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), R_OK | W_OK) == 0;
}

bool WriteAllAt(int fd, std::string_view content)
{
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteWhole(int fd, std::string_view content)
{
    return WriteAllAt(fd, content) && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 &&
           ::fsync(fd) == 0;
}

// A symbolic link stays a link: its target gets the new text.
std::string ResolvedPath(const std::string& hostPath)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(hostPath.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : hostPath;
}

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class CreateResult
{
    Written,
    Exists,
    Failed,
};

CreateResult CreateWithContent(const std::string& path, std::string_view content)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.Valid())
        return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    if (WriteWhole(fd.Get(), content) && fd.Close())
        return CreateResult::Written;
    // The file is ours and incomplete: leave no half-written file behind.
    ::unlink(path.c_str());
    return CreateResult::Failed;
}

// Used only where no sibling file can be made (a folder the user may not write into); puts the old
// text back when the new one cannot be written whole. The file is never truncated before the new text
// is all written, so a write cut off there leaves it no shorter than it was.
bool RewriteInPlace(const std::string& path, const struct stat& st, std::string_view content)
{
    std::optional<std::string> old = ReadHostProfileText(path);
    if (!old)
        return false;
    UniqueFd fd(OpenRegular(path, O_WRONLY, st));
    if (!fd.Valid())
        return false;
    if (WriteWhole(fd.Get(), content) && fd.Close())
        return true;
    if (fd.Valid())
        WriteWhole(fd.Get(), *old);
    return false;
}

// Gives the new file the old one's owner and group where the system lets the program do so (as root,
// or when the user owns the file); else the old group alone, where the user belongs to it.
void KeepOwner(int fd, const struct stat& st)
{
    if (st.st_uid == ::geteuid() && st.st_gid == ::getegid())
        return;
    if (::fchown(fd, st.st_uid, st.st_gid) == 0 || st.st_gid == ::getegid())
        return;
    // Refused for a group the user is not in: the new file then has the user's own group.
    static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), st.st_gid));
}

// The new text goes into a sibling that is renamed over the file once it is written whole, so that a
// write cut off (a full medium, a crash) leaves the old file as it was. The rename gives the name a new
// file: other hard links to the old one keep the old text.
bool ReplaceExisting(const std::string& hostPath, std::string_view content)
{
    const std::string path = ResolvedPath(hostPath);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !MayRewrite(path, st))
        return false;

    std::string temp = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid())
        return (errno == EACCES || errno == EPERM) && RewriteInPlace(path, st, content);

    bool written = WriteWhole(fd.Get(), content);
    if (written) {
        KeepOwner(fd.Get(), st);
        // After the owner, since a change of owner clears the set-id bits.
        written = ::fchmod(fd.Get(), st.st_mode & 07777) == 0;
    }
    written = fd.Close() && written;
    if (written && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace

HostFileRead ReadRegularHostFile(const std::string& hostPath, size_t limit)
{
    HostFileRead result;
    auto fail = [&](HostFileRead::Failure failure, int error = 0) {
        result.Failed = failure;
        result.Error = error;
        result.Text.clear();
        return std::move(result);
    };
    // Only a regular file is opened: opening a named pipe waits for a writer, and opening a device can
    // do what the device does on open.
    struct stat before;
    if (::stat(hostPath.c_str(), &before) != 0)
        return fail(HostFileRead::Failure::System, errno);
    if (!S_ISREG(before.st_mode))
        return fail(HostFileRead::Failure::NotRegular);
    if (static_cast<uintmax_t>(before.st_size) > limit)
        return fail(HostFileRead::Failure::TooLarge);
    // What was opened is asked again: the name may have been given another file meanwhile.
    UniqueFd fd(::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0)
        return fail(HostFileRead::Failure::System, errno);
    if (!S_ISREG(opened.st_mode))
        return fail(HostFileRead::Failure::NotRegular);
    if (static_cast<uintmax_t>(opened.st_size) > limit)
        return fail(HostFileRead::Failure::TooLarge);
    result.Text.reserve(static_cast<size_t>(opened.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(HostFileRead::Failure::System, errno);
        if (n == 0)
            return result;
        if (static_cast<size_t>(n) > limit - result.Text.size())
            return fail(HostFileRead::Failure::TooLarge);
        result.Text.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::string> ReadHostProfileText(const std::string& hostPath)
{
    HostFileRead read = ReadRegularHostFile(hostPath, SIZE_MAX);
    if (read.Failed != HostFileRead::Failure::None)
        return std::nullopt;
    return std::move(read.Text);
}

ProfileFileState ProbeHostProfileFile(const std::string& hostPath)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return errno == ENOENT ? ProfileFileState::Missing : ProfileFileState::Unusable;
    if (!S_ISREG(st.st_mode) || !MayRewrite(hostPath, st))
        return ProfileFileState::Unusable;
    return ProfileFileState::Present;
}

bool ReplaceHostProfileText(const std::string& hostPath, std::string_view content)
{
    struct stat st;
    if (::lstat(hostPath.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        switch (CreateWithContent(hostPath, content)) {
        case CreateResult::Written:
            return true;
        case CreateResult::Failed:
            return false;
        case CreateResult::Exists:
            break; // made by someone else meanwhile: replace it like any existing file
        }
    }
    return ReplaceExisting(hostPath, content);
}

std::optional<std::string> ReadProfileText(const std::string& windowsPath)
{
    std::optional<std::string> host = HostPathOf(windowsPath);
    return host ? ReadHostProfileText(*host) : std::nullopt;
}

ProfileFileState ProbeProfileFile(const std::string& windowsPath)
{
    std::optional<std::string> host = HostPathOf(windowsPath);
    return host ? ProbeHostProfileFile(*host) : ProfileFileState::Unusable;
}

bool ReplaceProfileText(const std::string& windowsPath, std::string_view content)
{
    std::optional<std::string> host = HostPathOf(windowsPath);
    return host && ReplaceHostProfileText(*host, content);
}

} // namespace pellarn
