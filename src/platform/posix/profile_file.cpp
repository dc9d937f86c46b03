#include "platform/posix/profile_file.h"

#include <cerrno>
#include <climits>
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

// Used only where no sibling file can be made (a folder the process may not write into); puts the old
// text back when the new one cannot be written whole.
bool RewriteInPlace(const std::string& path, std::string_view content)
{
    std::optional<std::string> old = ReadProfileText(path);
    if (!old)
        return false;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    if (WriteWhole(fd.Get(), content) && fd.Close())
        return true;
    if (fd.Valid())
        WriteWhole(fd.Get(), *old);
    return false;
}

bool ReplaceExisting(const std::string& hostPath, std::string_view content)
{
    const std::string path = ResolvedPath(hostPath);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
        return false;

    std::string temp = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid())
        return (errno == EACCES || errno == EPERM) && RewriteInPlace(path, content);

    bool written = WriteWhole(fd.Get(), content) && ::fchmod(fd.Get(), st.st_mode & 07777) == 0;
    if (written && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        written = ::fchown(fd.Get(), st.st_uid, st.st_gid) == 0 || errno == EPERM;
    written = fd.Close() && written;
    if (written && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace

std::optional<std::string> ReadProfileText(const std::string& hostPath)
{
    UniqueFd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return std::nullopt;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

ProfileFileState ProbeProfileFile(const std::string& hostPath)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return errno == ENOENT ? ProfileFileState::Missing : ProfileFileState::Unusable;
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 || ::access(hostPath.c_str(), R_OK) != 0)
        return ProfileFileState::Unusable;
    return ProfileFileState::Present;
}

bool ReplaceProfileText(const std::string& hostPath, std::string_view content)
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

} // namespace pellarn
