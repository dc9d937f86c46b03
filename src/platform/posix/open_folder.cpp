/*
 * Keeps a folder open as a descriptor and reaches its entries relative to that descriptor, so a
 * later rename of the folder does not lead the calls elsewhere. Open starts from a path,
 * OpenSubFolder from a folder already open; reading and removing use the state without a test, so
 * a successful open must come first. Links are not followed at the entry's name.
 */
#include "platform/open_folder.h"

#include "platform/errors.h"
#include "platform/posix/host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pellarn {

struct OpenFolder::State
{
    host::Descriptor Fd;
};

OpenFolder::OpenFolder() = default;
OpenFolder::~OpenFolder() = default;
OpenFolder::OpenFolder(OpenFolder&&) noexcept = default;
OpenFolder& OpenFolder::operator=(OpenFolder&&) noexcept = default;

namespace {

// A folder opened for reading its entries, from one opened only as a place (O_PATH).
int OpenForReading(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Reads errno, so it must directly follow the failed open. A link, a file and a missing name all
// become "path not found".
uint32_t ResolutionError()
{
    return errno == ELOOP || errno == ENOTDIR || errno == ENOENT ? static_cast<uint32_t>(ErrorPathNotFound)
                                                                 : host::LastError();
}

} // namespace

uint32_t OpenFolder::Open(std::string_view path)
{
    host::HostPath resolved;
    if (uint32_t error = host::ResolvePath(path, resolved))
        return error;
    host::Descriptor parent;
    std::string name;
    if (uint32_t error = host::OpenParentBeneath(resolved, parent, name))
        return error;
    auto state = std::make_unique<State>();
    // An empty name means the drive's root: "." then opens the parent itself again, this time for
    // reading.
    state->Fd = host::Descriptor(OpenForReading(parent.Get(), name.empty() ? "." : name.c_str()));
    if (state->Fd.Get() < 0)
        return ResolutionError();
    // Replaced only on success: a failed open leaves the folder held before.
    state_ = std::move(state);
    return ErrorSuccess;
}

uint32_t OpenFolder::OpenSubFolder(const std::string& name, OpenFolder& sub) const
{
    auto state = std::make_unique<State>();
    state->Fd = host::Descriptor(OpenForReading(state_->Fd.Get(), name.c_str()));
    if (state->Fd.Get() < 0)
        return ResolutionError();
    sub.state_ = std::move(state);
    return ErrorSuccess;
}

uint32_t OpenFolder::ReadEntries(std::vector<FolderEntry>& entries) const
{
    std::vector<host::HostEntry> found;
    const uint32_t result = host::ReadFolderEntries(state_->Fd.Get(), found);
    entries.clear();
    // Entries are handed over even when the result is an error, so the caller must look at both. A
    // link to a folder has the type S_IFLNK and is not marked as a folder.
    for (host::HostEntry& entry : found)
        entries.push_back({std::move(entry.Name), entry.Type == S_IFDIR});
    return result;
}

uint32_t OpenFolder::RemoveFileEntry(const std::string& name) const
{
    // The read-only attribute is the one fact that the removal must look up first.
    struct stat st;
    if (::fstatat(state_->Fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return host::LastError();
    // unlinkat asks for write permission on the folder, not on the file, so it could delete a file
    // of mode 0444; the test refuses that. A link's own mode says nothing about write protection,
    // so it is exempt.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0))
        return ErrorAccessDenied;
    return ::unlinkat(state_->Fd.Get(), name.c_str(), 0) == 0 ? ErrorSuccess : host::LastError();
}

uint32_t OpenFolder::RemoveFolderEntry(const std::string& name) const
{
    struct stat st;
    if (::fstatat(state_->Fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return host::LastError();
    // The stat does not follow links, so a link to a folder ends here too.
    if (!S_ISDIR(st.st_mode))
        return ErrorDirectory;
    if ((st.st_mode & S_IWUSR) == 0)
        return ErrorAccessDenied;
    if (::unlinkat(state_->Fd.Get(), name.c_str(), AT_REMOVEDIR) == 0)
        return ErrorSuccess;
    // POSIX lets the system refuse a folder with entries by EEXIST or ENOTEMPTY; EEXIST gets its
    // meaning for this call here.
    return errno == EEXIST ? static_cast<uint32_t>(ErrorDirNotEmpty) : host::LastError();
}

} // namespace pellarn
