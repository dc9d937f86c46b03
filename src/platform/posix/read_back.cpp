/*
 * Compares a copy with its source byte by byte, after asking the system to drop the copy's cached
 * pages so that the reads reach the medium. ReadBackCopy opens both files, requires both to be
 * regular and of equal size, writes out the copy's pages, then reads the two in step, one piece at
 * a time. Its result names the side that could not be read, or the offset of the first difference.
 */
#include "platform/read_back.h"

#include "platform/interruption.h"
#include "platform/posix/host_files.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace pellarn {
namespace {

// Large enough that the comparison is bound by the medium, small enough for the install's memory bound.
constexpr size_t readPiece = 256 << 10;

// The offset is -1 because 0 would be a real position, the first byte.
ReadBackResult Unreadable(ReadBackOutcome side, uint32_t error)
{
    return {side, error, -1};
}

// The copy's entry itself, reached below the drive's root without following a link.
uint32_t OpenCopy(std::string_view path, host::Descriptor& copy)
{
    host::HostPath resolved;
    if (uint32_t error = host::ResolvePath(path, resolved, host::VolumeCheck::AtRootOpen))
        return error;
    host::Descriptor parent;
    std::string name;
    if (uint32_t error = host::OpenParentBeneath(resolved, parent, name))
        return error;
    // Without a name there is no entry to open below the parent.
    if (name.empty())
        return ErrorAccessDenied;
    // O_NOFOLLOW makes a link in the last place fail with ELOOP, and O_NONBLOCK keeps the open
    // from waiting for a writer on a named pipe. RegularFileSize turns such a pipe away
    // afterwards.
    copy = host::Descriptor(
        ::openat(parent.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (copy.Get() < 0)
        return errno == ELOOP ? static_cast<uint32_t>(ErrorPathNotFound) : host::LastError();
    return ErrorSuccess;
}

uint32_t OpenSource(std::string_view path, host::Descriptor& source)
{
    host::HostPath resolved;
    if (uint32_t error = host::ResolvePath(path, resolved))
        return error;
    // Links are followed here, unlike for the copy: the source is whatever file the path leads to.
    source = host::Descriptor(::open(resolved.Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return source.Get() < 0 ? host::LastError() : ErrorSuccess;
}

// The size and type come from the open descriptor, so they belong to the file that is read later
// even if its name is replaced meanwhile.
uint32_t RegularFileSize(int fd, int64_t& size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return host::LastError();
    if (!S_ISREG(st.st_mode))
        return ErrorAccessDenied;
    size = st.st_size;
    return ErrorSuccess;
}

// A got below want with no error returned is how the caller notices that the file ended early.
uint32_t ReadPiece(int fd, char* buffer, size_t want, size_t& got)
{
    return host::TransferAll([&](size_t done, size_t left) { return ::read(fd, buffer + done, left); }, want,
                             got);
}

} // namespace

ReadBackResult ReadBackCopy(std::string_view sourcePath, std::string_view copyPath)
{
    host::Descriptor source, copy;
    if (uint32_t error = OpenSource(sourcePath, source))
        return Unreadable(ReadBackOutcome::SourceUnreadable, error);
    if (uint32_t error = OpenCopy(copyPath, copy))
        return Unreadable(ReadBackOutcome::CopyUnreadable, error);
    int64_t sourceSize = 0, copySize = 0;
    if (uint32_t error = RegularFileSize(source.Get(), sourceSize))
        return Unreadable(ReadBackOutcome::SourceUnreadable, error);
    if (uint32_t error = RegularFileSize(copy.Get(), copySize))
        return Unreadable(ReadBackOutcome::CopyUnreadable, error);
    // Files of unequal length differ at the latest where the shorter one ends, and that offset is
    // reported without reading: sizes 1000 and 700 give 700.
    if (sourceSize != copySize)
        return {ReadBackOutcome::Different, ErrorSuccess, std::min(sourceSize, copySize)};

    // Only pages that the medium holds can be dropped: the copy's own are written out first. A file
    // system that keeps its files in memory (tmpfs) drops nothing, and its bytes are the medium's.
    if (::fdatasync(copy.Get()) != 0 && errno != EINVAL && errno != EROFS)
        return Unreadable(ReadBackOutcome::CopyUnreadable, host::LastError());
    ::posix_fadvise(copy.Get(), 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(copy.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(source.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // One allocation of 512 KiB serves both files, the source's piece in the first half. The
    // nothrow form turns a lack of memory into a result instead of an exception.
    std::unique_ptr<char[]> buffers(new (std::nothrow) char[2 * readPiece]);
    if (!buffers)
        return Unreadable(ReadBackOutcome::SourceUnreadable, ErrorNotEnoughMemory);
    char* const sourceBytes = buffers.get();
    char* const copyBytes = buffers.get() + readPiece;
    int64_t offset = 0;
    while (offset < sourceSize) {
        // Checked before each piece, so a stop waits for at most one piece of each file.
        if (RequestedStopSignal() != 0)
            return Unreadable(ReadBackOutcome::CopyUnreadable, ErrorOperationAborted);
        // The last piece is shorter: a file of 600 KiB is read as 256, 256 and 88 KiB.
        const size_t want = static_cast<size_t>(std::min<int64_t>(sourceSize - offset, readPiece));
        size_t fromSource = 0, fromCopy = 0;
        if (uint32_t error = ReadPiece(source.Get(), sourceBytes, want, fromSource))
            return Unreadable(ReadBackOutcome::SourceUnreadable, error);
        // The source has shrunk since its size was taken, which says nothing about the copy.
        if (fromSource < want)
            return Unreadable(ReadBackOutcome::SourceUnreadable, ErrorHandleEof);
        if (uint32_t error = ReadPiece(copy.Get(), copyBytes, want, fromCopy))
            return Unreadable(ReadBackOutcome::CopyUnreadable, error);
        // Only the bytes that the copy delivered are compared. If it ends early and they all
        // match, std::mismatch stops at their end, so the offset is where the copy ends: 100 equal
        // bytes in the piece at 262144 give 262244.
        if (std::memcmp(sourceBytes, copyBytes, fromCopy) != 0 || fromCopy < want) {
            const auto mismatch = std::mismatch(sourceBytes, sourceBytes + fromCopy, copyBytes);
            return {ReadBackOutcome::Different, ErrorSuccess, offset + (mismatch.first - sourceBytes)};
        }
        offset += static_cast<int64_t>(want);
    }
    // A copy that has grown since its size was taken holds more than the source.
    char extra = 0;
    size_t more = 0;
    if (uint32_t error = ReadPiece(copy.Get(), &extra, 1, more))
        return Unreadable(ReadBackOutcome::CopyUnreadable, error);
    if (more != 0)
        return {ReadBackOutcome::Different, ErrorSuccess, sourceSize};
    return {};
}

} // namespace pellarn
