#include "platform/read_back.h"

#include "platform/interruption.h"
#include "platform/win32/handles.h"
#include "platform/win32/native_paths.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <windows.h>

namespace pellarn {
namespace {

using win32::FileHandle;
using win32::LastError;

// A multiple of every sector size, as reads that bypass the system's cache require.
constexpr DWORD readPiece = 256 << 10;

ReadBackResult Unreadable(ReadBackOutcome side, uint32_t error)
{
    return {side, error, -1};
}

struct VirtualFreeDeleter
{
    void operator()(char* memory) const { ::VirtualFree(memory, 0, MEM_RELEASE); }
};

// Page-aligned, as reads that bypass the cache require of their buffer.
std::unique_ptr<char, VirtualFreeDeleter> AlignedBuffer(size_t size)
{
    return std::unique_ptr<char, VirtualFreeDeleter>(
        static_cast<char*>(::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
}

uint32_t RegularFileSize(HANDLE file, int64_t& size)
{
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return ErrorAccessDenied;
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file, &information))
        return LastError();
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                   ? static_cast<uint32_t>(ErrorPathNotFound)
                   : static_cast<uint32_t>(ErrorAccessDenied);
    size = static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow);
    return ErrorSuccess;
}

// The copy's data that the system still holds goes to the medium first; the copy is then read past the
// system's cache where its file system allows, and through it where not.
uint32_t OpenCopy(std::string_view path, FileHandle& copy)
{
    std::wstring wide;
    if (uint32_t error = win32::WritablePathOf(path, wide))
        return error;
    if (win32::IsLink(win32::EntryAttributes(wide)))
        return ErrorPathNotFound;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    {
        FileHandle written(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        // A read-only copy cannot be opened for the flush; its data was flushed when it was written.
        if (written.IsValid() && ::GetFileType(written.Get()) == FILE_TYPE_DISK &&
            !::FlushFileBuffers(written.Get()))
            return LastError();
    }
    copy = FileHandle(::CreateFileW(
        wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!copy.IsValid() && LastError() == ErrorInvalidParameter)
        copy = FileHandle(::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return copy.IsValid() ? ErrorSuccess : LastError();
}

uint32_t OpenSource(std::string_view path, FileHandle& source)
{
    std::wstring wide;
    if (uint32_t error = win32::NativePathOf(path, wide))
        return error;
    source = FileHandle(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return source.IsValid() ? ErrorSuccess : LastError();
}

// Reads up to want bytes, fewer only at the end of the file.
uint32_t ReadPiece(HANDLE file, char* buffer, DWORD want, DWORD& got)
{
    got = 0;
    while (got < want) {
        DWORD done = 0;
        if (!::ReadFile(file, buffer + got, want - got, &done, nullptr))
            return LastError();
        if (done == 0)
            break;
        got += done;
    }
    return ErrorSuccess;
}

} // namespace

ReadBackResult ReadBackCopy(std::string_view sourcePath, std::string_view copyPath)
{
    FileHandle source, copy;
    if (uint32_t error = OpenSource(sourcePath, source))
        return Unreadable(ReadBackOutcome::SourceUnreadable, error);
    if (uint32_t error = OpenCopy(copyPath, copy))
        return Unreadable(ReadBackOutcome::CopyUnreadable, error);
    int64_t sourceSize = 0, copySize = 0;
    if (uint32_t error = RegularFileSize(source.Get(), sourceSize))
        return Unreadable(ReadBackOutcome::SourceUnreadable, error);
    if (uint32_t error = RegularFileSize(copy.Get(), copySize))
        return Unreadable(ReadBackOutcome::CopyUnreadable, error);
    if (sourceSize != copySize)
        return {ReadBackOutcome::Different, ErrorSuccess, std::min(sourceSize, copySize)};

    auto buffers = AlignedBuffer(2 * size_t{readPiece});
    if (!buffers)
        return Unreadable(ReadBackOutcome::SourceUnreadable, ErrorNotEnoughMemory);
    char* const sourceBytes = buffers.get();
    char* const copyBytes = buffers.get() + readPiece;
    int64_t offset = 0;
    // The copy is read in whole pieces, as the uncached read requires; only the last one comes short.
    while (offset < sourceSize) {
        if (RequestedStopSignal() != 0)
            return Unreadable(ReadBackOutcome::CopyUnreadable, ErrorOperationAborted);
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(sourceSize - offset, readPiece));
        DWORD fromSource = 0, fromCopy = 0;
        if (uint32_t error = ReadPiece(source.Get(), sourceBytes, want, fromSource))
            return Unreadable(ReadBackOutcome::SourceUnreadable, error);
        if (fromSource < want)
            return Unreadable(ReadBackOutcome::SourceUnreadable, ErrorHandleEof);
        if (uint32_t error = ReadPiece(copy.Get(), copyBytes, readPiece, fromCopy))
            return Unreadable(ReadBackOutcome::CopyUnreadable, error);
        const DWORD compared = std::min(fromCopy, want);
        if (std::memcmp(sourceBytes, copyBytes, compared) != 0 || fromCopy != want) {
            const auto mismatch = std::mismatch(sourceBytes, sourceBytes + compared, copyBytes);
            return {ReadBackOutcome::Different, ErrorSuccess, offset + (mismatch.first - sourceBytes)};
        }
        offset += want;
    }
    // A copy that has grown since its size was taken holds more than the source.
    DWORD more = 0;
    if (sourceSize % readPiece == 0) {
        if (uint32_t error = ReadPiece(copy.Get(), copyBytes, readPiece, more))
            return Unreadable(ReadBackOutcome::CopyUnreadable, error);
    }
    if (more != 0)
        return {ReadBackOutcome::Different, ErrorSuccess, sourceSize};
    return {};
}

} // namespace pellarn
