/*
 * Moves a folder by copying it and deleting the original, and tells by file system type when that
 * is needed. MoveFolderByCopy opens the source, makes the target and hands both descriptors to
 * CopyContents, which recurses through subfolders and leaves regular files to CopyFileAt. The
 * first copy error travels straight up, and RemoveTree then deletes the partial target; after
 * success it deletes the original instead.
 */
#include "platform/posix/folder_move.h"

#include "platform/errors.h"
#include "platform/posix/host_files.h"
#include "platform/posix/mountinfo.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace pellarn::host {
namespace {

constexpr long fuseMagic = 0x65735546;

uint32_t CopyFileAt(int fromFolder, const std::string& name, int toFolder)
{
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the folder was
    // listed.
    Descriptor in(::openat(fromFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.Get() < 0)
        return LastError();
    struct stat st;
    if (::fstat(in.Get(), &st) != 0)
        return LastError();
    // O_EXCL makes an existing name an error instead of overwriting it. A source of mode 0444
    // still works, as the open that creates a file may write whatever the mode.
    Descriptor out(::openat(toFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            st.st_mode & 0777));
    if (out.Get() < 0)
        return LastError();
    if (const CopyResult copied = CopyBytes(in.Get(), out.Get(), st.st_size); copied.Error != ErrorSuccess)
        return copied.Error;
    // Set after the last write, which would otherwise change the modification time again; the
    // access time is left alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    static_cast<void>(::futimens(out.Get(), times)); // the time is kept where the medium can
    // Closing can report a write that failed late, which the destructor would swallow.
    return out.Close() == 0 ? ErrorSuccess : LastError();
}

uint32_t CopyContents(int from, int to)
{
    std::vector<HostEntry> entries;
    if (uint32_t error = ReadFolderEntries(from, entries))
        return error;
    for (const HostEntry& entry : entries) {
        uint32_t error = ErrorSuccess;
        if (entry.Type == S_IFREG) {
            error = CopyFileAt(from, entry.Name, to);
        } else if (entry.Type == S_IFDIR) {
            if (::mkdirat(to, entry.Name.c_str(), 0777) != 0)
                return LastError();
            Descriptor sub(
                ::openat(from, entry.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Descriptor subTarget(
                ::openat(to, entry.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.Get() < 0 || subTarget.Get() < 0)
                return LastError();
            error = CopyContents(sub.Get(), subTarget.Get());
        } else {
            // Such a medium holds nothing else; what cannot be carried is not silently dropped.
            return ErrorAccessDenied;
        }
        if (error != ErrorSuccess)
            return error;
    }
    return ErrorSuccess;
}

// Removes the folder name in parent with everything in it; links are removed, never followed.
bool RemoveTree(int parent, const std::string& name)
{
    Descriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Get() >= 0) {
        std::vector<HostEntry> entries;
        // A partial list is still worth deleting: whatever remains makes the final unlinkat fail,
        // as it removes only an empty folder.
        static_cast<void>(ReadFolderEntries(folder.Get(), entries));
        for (const HostEntry& entry : entries) {
            if (entry.Type == S_IFDIR)
                RemoveTree(folder.Get(), entry.Name);
            else
                ::unlinkat(folder.Get(), entry.Name.c_str(), 0);
        }
    }
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace

bool LosesContentsOnFolderRename(std::string_view fileSystemType)
{
    return fileSystemType == "fuse.fusefat";
}

bool LosesContentsOnFolderRename(int folder)
{
    struct statfs facts;
    // All FUSE file systems share this number, so it only rules out the others before the mount
    // table is read.
    if (::fstatfs(folder, &facts) != 0 || facts.f_type != fuseMagic)
        return false;
    struct stat st;
    if (::fstat(folder, &st) != 0)
        return false;
    std::ifstream table("/proc/self/mountinfo");
    std::stringstream text;
    text << table.rdbuf();
    for (const MountInfoEntry& mount : ParseMountInfo(text.str()))
        if (mount.Major == major(st.st_dev) && mount.Minor == minor(st.st_dev))
            return LosesContentsOnFolderRename(mount.FileSystemType);
    return false;
}

uint32_t MoveFolderByCopy(int fromParent, const std::string& fromName, int toParent,
                          const std::string& toName)
{
    Descriptor from(::openat(fromParent, fromName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.Get() < 0)
        return LastError();
    // Returns before any cleanup, so a folder that already has this name is not deleted.
    if (::mkdirat(toParent, toName.c_str(), 0777) != 0)
        return LastError();
    Descriptor to(::openat(toParent, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    uint32_t error = to.Get() < 0 ? LastError() : CopyContents(from.Get(), to.Get());
    // The flush comes before the original is removed, and its failure counts as a failed copy.
    if (error == ErrorSuccess && ::fsync(to.Get()) != 0)
        error = LastError();
    if (error != ErrorSuccess) {
        // The error is already saved, so errno changes made by the cleanup cannot replace it.
        RemoveTree(toParent, toName);
        return error;
    }
    RemoveTree(fromParent, fromName);
    return ErrorSuccess;
}

} // namespace pellarn::host
