// A memory card for tests that fails on demand: a FUSE file system passing every call through to a
// backing folder, which answers writes with EIO once its byte budget is spent, or vanishes (the daemon
// dies and every later call on the mount fails) once a second budget is spent, or lies: it stores one
// byte of a file altered and reports the write as done.
//
//   failing_card [--fail-writes-after BYTES] [--vanish-after BYTES] [--alter OFFSET:NAME]
//                [--kill-at OPERATION:COUNT[:NAME]] [--delay-ms MS] [--control FOLDER] BACKING
//                MOUNTPOINT
//
// With --delay-ms, every write waits that long before it goes through: a slow card, on which a test
// can see a run at work and act in the middle of it.
//
// With --alter, every file whose name is NAME is stored with the byte at OFFSET inverted, and the
// kernel keeps the pages it wrote: a read from its cache sees the right bytes, only a read that reaches
// the card sees the lie.
//
// With --kill-at, the process that makes the COUNTth call of OPERATION (rename, unlink, rmdir, mkdir,
// create, write, fsync or read) is killed with SIGKILL once the card has done that call, before the
// process learns of it: a kill at a point of its choosing, as a power cut would stop it. With NAME only
// calls on a file of that name count (for a rename, its new name). For write, COUNT is a number of bytes:
// the write that reaches it is cut there. The kill happens once; the card then goes on as before.
//
// With --control, an empty folder where it can mount the FUSE control file system, the card aborts its
// connection before it ends, so that every call after the one in progress fails alike.
//
// It runs in the foreground and serves one request at a time until it is unmounted or ended.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t Unlimited = std::numeric_limits<uint64_t>::max();

struct Card
{
    int Backing = -1;
    uint64_t FailWritesAfter = Unlimited;
    uint64_t VanishAfter = Unlimited;
    uint64_t Written = 0;
    std::string AlteredName;
    uint64_t AlteredOffset = 0;
    std::string MountPoint;
    std::string Control;
    uint64_t DelayMilliseconds = 0;
};

Card card;

// Where the caller is killed: --kill-at.
struct KillPoint
{
    std::string Operation;
    uint64_t Count = 0;
    std::string Name;
    uint64_t Seen = 0;
    bool Armed = false;
};

KillPoint killPoint;

bool CountsFor(const char* operation, const char* path)
{
    if (!killPoint.Armed || killPoint.Operation != operation)
        return false;
    if (killPoint.Name.empty())
        return true;
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    return path != nullptr && killPoint.Name == (slash != nullptr ? slash + 1 : path);
}

// Counts a call that the card has done and kills its caller when it is the one named. The caller waits
// for the answer meanwhile, so that it dies before it can make another call.
void CountCall(const char* operation, const char* path, uint64_t amount = 1)
{
    if (!CountsFor(operation, path))
        return;
    killPoint.Seen += amount;
    if (killPoint.Seen < killPoint.Count)
        return;
    killPoint.Armed = false;
    const fuse_context* context = fuse_get_context();
    if (context == nullptr || context->pid <= 0)
        return;
    std::fprintf(stderr, "failing_card: killing process %d at %s %s\n", static_cast<int>(context->pid),
                 operation, path != nullptr ? path : "");
    ::kill(context->pid, SIGKILL);
}

// The part of a write of size bytes that the kill point lets through.
uint64_t AllowedBeforeKill(const char* path, uint64_t size)
{
    return CountsFor("write", path) ? std::min(size, killPoint.Count - killPoint.Seen) : size;
}

// The result of a call that succeeded, counted for the kill point.
int Counted(int status, const char* operation, const char* path)
{
    if (status >= 0)
        CountCall(operation, path);
    return status;
}

// Paths come as "/a/b"; they are opened relative to the backing folder.
const char* Relative(const char* path)
{
    return path[1] == '\0' ? "." : path + 1;
}

int Result(int status)
{
    return status < 0 ? -errno : status;
}

int GetAttributes(const char* path, struct stat* status, fuse_file_info* file)
{
    if (file != nullptr)
        return Result(fstat(static_cast<int>(file->fh), status));
    return Result(fstatat(card.Backing, Relative(path), status, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, size_t size)
{
    const ssize_t length = readlinkat(card.Backing, Relative(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

int MakeNode(const char* path, mode_t mode, dev_t device)
{
    return Result(mknodat(card.Backing, Relative(path), mode, device));
}

int MakeFolder(const char* path, mode_t mode)
{
    return Counted(Result(mkdirat(card.Backing, Relative(path), mode)), "mkdir", path);
}

int RemoveFile(const char* path)
{
    return Counted(Result(unlinkat(card.Backing, Relative(path), 0)), "unlink", path);
}

int RemoveFolder(const char* path)
{
    return Counted(Result(unlinkat(card.Backing, Relative(path), AT_REMOVEDIR)), "rmdir", path);
}

int MakeSymlink(const char* target, const char* path)
{
    return Result(symlinkat(target, card.Backing, Relative(path)));
}

int MakeHardLink(const char* from, const char* to)
{
    return Result(linkat(card.Backing, Relative(from), card.Backing, Relative(to), 0));
}

int Rename(const char* from, const char* to, unsigned int flags)
{
    return Counted(Result(renameat2(card.Backing, Relative(from), card.Backing, Relative(to), flags)),
                   "rename", to);
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* file)
{
    if (file != nullptr)
        return Result(fchmod(static_cast<int>(file->fh), mode));
    return Result(fchmodat(card.Backing, Relative(path), mode, AT_SYMLINK_NOFOLLOW));
}

int ChangeOwner(const char* path, uid_t user, gid_t group, fuse_file_info* file)
{
    if (file != nullptr)
        return Result(fchown(static_cast<int>(file->fh), user, group));
    return Result(fchownat(card.Backing, Relative(path), user, group, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* file)
{
    if (file != nullptr)
        return Result(ftruncate(static_cast<int>(file->fh), size));
    const int fd = openat(card.Backing, Relative(path), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int result = Result(ftruncate(fd, size));
    close(fd);
    return result;
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info* file)
{
    if (file != nullptr)
        return Result(futimens(static_cast<int>(file->fh), times));
    return Result(utimensat(card.Backing, Relative(path), times, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, fuse_file_info* file)
{
    const int fd = openat(card.Backing, Relative(path), file->flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return Counted(0, "create", path);
}

int Open(const char* path, fuse_file_info* file)
{
    const int fd = openat(card.Backing, Relative(path), file->flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    const ssize_t count = pread(static_cast<int>(file->fh), buffer, size, offset);
    return count < 0 ? -errno : Counted(static_cast<int>(count), "read", path);
}

// The mount point as the mount table writes it, with octal escapes.
std::string EscapeMountField(const std::string& path)
{
    std::string field;
    for (const char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
            field += escape;
        } else {
            field += c;
        }
    }
    return field;
}

// The connection's name in the FUSE control file system: the mount's device number.
std::string ConnectionName()
{
    std::ifstream table("/proc/self/mountinfo");
    const std::string point = EscapeMountField(card.MountPoint);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        unsigned int major = 0, minor = 0;
        if (mountPoint == point && std::sscanf(device.c_str(), "%u:%u", &major, &minor) == 2)
            return std::to_string((major << 20) | minor);
    }
    return "";
}

// The daemon ends in the middle of a request, without unmounting, as a card pulled out of its slot: that
// request fails with ECONNABORTED and every later one with ENOTCONN. The connection is aborted first;
// a daemon that merely exits ends the request in progress before the connection, and a call made in
// between would fail with ECONNABORTED too.
[[noreturn]] void Vanish()
{
    const std::string connection = card.Control.empty() ? "" : ConnectionName();
    const char* control = card.Control.c_str();
    if (!connection.empty() && mount("fusectl", control, "fusectl", 0, nullptr) == 0) {
        const int abort = open((card.Control + "/" + connection + "/abort").c_str(), O_WRONLY | O_CLOEXEC);
        if (abort >= 0) {
            static_cast<void>(write(abort, "1", 1));
            close(abort);
        }
        umount2(control, MNT_DETACH);
    }
    _exit(0);
}

// Writes what is left of the budgets. A write that crosses the failure budget is cut short there and the
// next one fails with EIO; the card vanishes in the write that crosses the vanishing budget, after what
// fits has reached the backing folder.
int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    if (card.DelayMilliseconds > 0)
        usleep(static_cast<useconds_t>(card.DelayMilliseconds * 1000));
    const uint64_t limit = std::min(card.FailWritesAfter, card.VanishAfter);
    const uint64_t allowed =
        AllowedBeforeKill(path, std::min<uint64_t>(size, limit - std::min(limit, card.Written)));
    std::vector<char> altered;
    const uint64_t start = static_cast<uint64_t>(offset);
    if (!card.AlteredName.empty() && path != nullptr && card.AlteredOffset >= start &&
        card.AlteredOffset < start + allowed) {
        const char* slash = std::strrchr(path, '/');
        if (card.AlteredName == (slash != nullptr ? slash + 1 : path)) {
            altered.assign(buffer, buffer + allowed);
            altered[card.AlteredOffset - start] = static_cast<char>(~altered[card.AlteredOffset - start]);
            buffer = altered.data();
        }
    }
    ssize_t count = 0;
    if (allowed > 0) {
        count = pwrite(static_cast<int>(file->fh), buffer, allowed, offset);
        if (count < 0)
            return -errno;
        card.Written += static_cast<uint64_t>(count);
        CountCall("write", path, static_cast<uint64_t>(count));
    }
    if (static_cast<size_t>(count) == size)
        return static_cast<int>(count);
    if (card.Written >= card.VanishAfter)
        Vanish();
    return count > 0 ? static_cast<int>(count) : -EIO;
}

int Allocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* file)
{
    if (card.Written >= card.VanishAfter)
        Vanish();
    if (card.Written >= card.FailWritesAfter)
        return -EIO;
    return Result(fallocate(static_cast<int>(file->fh), mode, offset, length));
}

int GetFileSystemStatus(const char*, struct statvfs* status)
{
    return Result(fstatvfs(card.Backing, status));
}

// Closing a duplicate reports the errors that a close of the caller's descriptor would.
int Flush(const char*, fuse_file_info* file)
{
    const int copy = dup(static_cast<int>(file->fh));
    if (copy < 0)
        return -errno;
    return Result(close(copy));
}

int Release(const char*, fuse_file_info* file)
{
    close(static_cast<int>(file->fh));
    return 0;
}

int Synchronize(const char* path, int dataOnly, fuse_file_info* file)
{
    const int fd = static_cast<int>(file->fh);
    return Counted(Result(dataOnly != 0 ? fdatasync(fd) : fsync(fd)), "fsync", path);
}

int OpenFolder(const char* path, fuse_file_info* file)
{
    const int fd = openat(card.Backing, Relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        const int error = errno;
        close(fd);
        return -error;
    }
    file->fh = reinterpret_cast<uint64_t>(folder);
    return 0;
}

int ReadFolder(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file,
               fuse_readdir_flags)
{
    DIR* folder = reinterpret_cast<DIR*>(file->fh);
    rewinddir(folder);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr)
            return -errno;
        struct stat status = {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            return -ENOMEM;
    }
}

int ReleaseFolder(const char*, fuse_file_info* file)
{
    closedir(reinterpret_cast<DIR*>(file->fh));
    return 0;
}

// The kernel asks the daemon each time, so that changes a test makes in the backing folder show at once
// and nothing is answered from a cache after the card has vanished. A lying card keeps its pages in the
// kernel instead, as a real card's cache does, so that the lie hides behind what was written.
void* Initialize(fuse_conn_info* connection, fuse_config* config)
{
    config->use_ino = 1;
    config->hard_remove = 1;
    if (card.AlteredName.empty()) {
        config->direct_io = 1;
    } else {
        config->kernel_cache = 1;
        connection->want &= ~static_cast<unsigned>(FUSE_CAP_AUTO_INVAL_DATA);
    }
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

fuse_operations Operations()
{
    fuse_operations operations = {};
    operations.getattr = GetAttributes;
    operations.readlink = ReadLink;
    operations.mknod = MakeNode;
    operations.mkdir = MakeFolder;
    operations.unlink = RemoveFile;
    operations.rmdir = RemoveFolder;
    operations.symlink = MakeSymlink;
    operations.rename = Rename;
    operations.link = MakeHardLink;
    operations.chmod = ChangeMode;
    operations.chown = ChangeOwner;
    operations.truncate = Truncate;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = GetFileSystemStatus;
    operations.flush = Flush;
    operations.release = Release;
    operations.fsync = Synchronize;
    operations.opendir = OpenFolder;
    operations.readdir = ReadFolder;
    operations.releasedir = ReleaseFolder;
    operations.init = Initialize;
    operations.create = Create;
    operations.utimens = SetTimes;
    operations.fallocate = Allocate;
    return operations;
}

bool ParseBytes(const char* text, uint64_t& bytes)
{
    char* end = nullptr;
    errno = 0;
    bytes = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// "OFFSET:NAME"
bool ParseAlteration(const char* text)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon[1] == '\0')
        return false;
    card.AlteredName = colon + 1;
    return ParseBytes(std::string(text, colon).c_str(), card.AlteredOffset);
}

// "OPERATION:COUNT[:NAME]"
bool ParseKillPoint(const char* text)
{
    const std::string point = text;
    const size_t first = point.find(':');
    if (first == std::string::npos)
        return false;
    const size_t second = point.find(':', first + 1);
    killPoint.Operation = point.substr(0, first);
    killPoint.Name = second == std::string::npos ? "" : point.substr(second + 1);
    const std::vector<std::string> operations = {"rename", "unlink", "rmdir", "mkdir",
                                                 "create", "write",  "fsync", "read"};
    killPoint.Armed =
        std::find(operations.begin(), operations.end(), killPoint.Operation) != operations.end();
    return killPoint.Armed &&
           ParseBytes(point.substr(first + 1, second - first - 1).c_str(), killPoint.Count) &&
           killPoint.Count > 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: failing_card [--fail-writes-after BYTES] [--vanish-after BYTES] "
                         "[--alter OFFSET:NAME] [--kill-at OPERATION:COUNT[:NAME]] [--delay-ms MS] "
                         "[--control FOLDER] BACKING MOUNTPOINT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> places;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        uint64_t* budget = argument == "--fail-writes-after" ? &card.FailWritesAfter
                           : argument == "--vanish-after"    ? &card.VanishAfter
                           : argument == "--delay-ms"        ? &card.DelayMilliseconds
                                                             : nullptr;
        if (argument == "--control" && i + 1 < argc)
            card.Control = argv[++i];
        else if (argument == "--alter" && (i + 1 == argc || !ParseAlteration(argv[++i])))
            return Usage();
        else if (argument == "--alter")
            continue;
        else if (argument == "--kill-at" && (i + 1 == argc || !ParseKillPoint(argv[++i])))
            return Usage();
        else if (argument == "--kill-at")
            continue;
        else if (budget == nullptr)
            places.push_back(argv[i]);
        else if (i + 1 == argc || !ParseBytes(argv[++i], *budget))
            return Usage();
    }
    if (places.size() != 2)
        return Usage();
    char* point = realpath(places[1], nullptr);
    card.MountPoint = point != nullptr ? point : places[1];
    std::free(point);
    card.Backing = open(places[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (card.Backing < 0) {
        std::perror(places[0]);
        return 1;
    }

    const char* options[] = {argv[0],  "-f", "-s", "-o", "fsname=failing-card,subtype=failing-card",
                             places[1]};
    const fuse_operations operations = Operations();
    return fuse_main(6, const_cast<char**>(options), &operations, nullptr);
}
