#include "platform/file_system.h"

#include "platform/errors.h"
#include "platform/interruption.h"
#include "platform/win32/handles.h"
#include "platform/win32/native_paths.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>
#include <windows.h>

namespace pellarn {
namespace {

using win32::EntryAttributes;
using win32::FileHandle;
using win32::IsFolder;
using win32::IsLink;
using win32::LastError;
using win32::NativePathOf;
using win32::WritablePathOf;

// Removes a link itself, whichever kind of entry the system makes of it.
uint32_t RemoveLink(const std::wstring& path, DWORD attributes)
{
    const BOOL removed =
        IsFolder(attributes) ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    return removed ? ErrorSuccess : LastError();
}

// A link where a file is about to be written goes first, so that the write never passes through it.
uint32_t ClearLinkForNewFile(const std::wstring& path)
{
    const DWORD attributes = EntryAttributes(path);
    return IsLink(attributes) ? RemoveLink(path, attributes) : ErrorSuccess;
}

// What Windows refuses to replace with a new file of the normal attribute: a folder, a read-only file,
// and a hidden or system file (5). Asked here as well, so that the rule holds where the system leaves
// it to permission bits that an administrator passes (Wine run as root).
uint32_t CheckReplaceable(const std::wstring& path, DWORD refused)
{
    const DWORD attributes = EntryAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || IsLink(attributes))
        return ErrorSuccess;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | refused)) != 0 ? ErrorAccessDenied : ErrorSuccess;
}

HANDLE NativeHandle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// The files written since the volume was last flushed, for a user whom the system does not let
// flush the whole volume (which takes an administrator): each is then flushed by itself.
std::vector<std::wstring>& UnflushedFiles()
{
    static std::vector<std::wstring> files;
    return files;
}

wchar_t UpperLetter(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool IsOnDrive(const std::wstring& path, wchar_t letter)
{
    return path.size() >= 2 && path[1] == L':' && UpperLetter(path[0]) == letter;
}

uint32_t FlushFile(const std::wstring& path)
{
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // A file deleted or moved on since is no data waiting for the medium; one that cannot be opened for
    // writing (made read-only, or held by another program) cannot be flushed by itself, and it is the
    // failure of a flush, not of an open, that tells of data the medium did not take.
    if (!file.IsValid())
        return ErrorSuccess;
    return ::FlushFileBuffers(file.Get()) ? ErrorSuccess : LastError();
}

void ForgetWrittenFiles(wchar_t letter)
{
    std::vector<std::wstring>& files = UnflushedFiles();
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const std::wstring& file) { return IsOnDrive(file, letter); }),
                files.end());
}

uint32_t FlushWrittenFiles(wchar_t letter)
{
    for (const std::wstring& file : UnflushedFiles())
        if (IsOnDrive(file, letter))
            if (uint32_t error = FlushFile(file))
                return error;
    ForgetWrittenFiles(letter);
    return ErrorSuccess;
}

void NoteWrittenFile(const std::wstring& path)
{
    if (path.size() >= 2 && path[1] == L':')
        UnflushedFiles().push_back(path);
}

// Transfers the whole count unless the end of the file or an error stops it, in calls of at most a
// gibibyte, since one call takes a 32-bit count.
template <typename Transfer> uint32_t TransferAll(Transfer transfer, size_t count, size_t& transferred)
{
    transferred = 0;
    while (transferred < count) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(count - transferred, DWORD{1} << 30));
        DWORD moved = 0;
        if (!transfer(transferred, want, moved))
            return LastError();
        if (moved == 0)
            break;
        transferred += moved;
    }
    return ErrorSuccess;
}

constexpr DWORD copyPiece = DWORD{1} << 20;

} // namespace

AttributesResult ReadPathAttributes(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = NativePathOf(path, wide))
        return {error, 0};
    const DWORD attributes = EntryAttributes(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {LastError(), 0};
    return {ErrorSuccess, static_cast<uint32_t>(attributes)};
}

IdentityResult ReadFileIdentity(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = NativePathOf(path, wide))
        return {error, {}};
    // No access asked for: the identity is read even of a file that another program holds exclusively.
    FileHandle file(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.IsValid())
        return {LastError(), {}};
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file.Get(), &information))
        return {LastError(), {}};
    const uint64_t index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return {ErrorSuccess, {information.dwVolumeSerialNumber, index}};
}

uint32_t RemoveFile(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = WritablePathOf(path, wide))
        return error;
    const DWORD attributes = EntryAttributes(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastError();
    if (IsLink(attributes))
        return RemoveLink(wide, attributes);
    if (IsFolder(attributes))
        return ErrorAccessDenied;
    return ::DeleteFileW(wide.c_str()) ? ErrorSuccess : LastError();
}

uint32_t RemoveEmptyFolder(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = WritablePathOf(path, wide))
        return error;
    return ::RemoveDirectoryW(wide.c_str()) ? ErrorSuccess : LastError();
}

uint32_t MakeFolder(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = WritablePathOf(path, wide))
        return error;
    return ::CreateDirectoryW(wide.c_str(), nullptr) ? ErrorSuccess : LastError();
}

uint32_t MakeFolderPath(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = NativePathOf(path, wide))
        return error;
    wide = win32::WithoutFinalSeparator(std::move(wide));
    // From the drive's root down, each folder made or found in turn; a link on the way is a missing
    // path, and a file in the way an existing entry.
    const size_t start = wide.size() >= 3 && wide[1] == L':' ? 3 : wide.find(L'\\', 1) + 1;
    for (size_t cut = wide.find(L'\\', start);; cut = wide.find(L'\\', cut + 1)) {
        const std::wstring folder = wide.substr(0, cut);
        if (folder.size() >= start && !::CreateDirectoryW(folder.c_str(), nullptr)) {
            const uint32_t error = LastError();
            if (error != ErrorAlreadyExists)
                return error;
            const DWORD attributes = EntryAttributes(folder);
            if (IsLink(attributes))
                return ErrorPathNotFound;
            if (!IsFolder(attributes))
                return ErrorAlreadyExists;
        }
        if (cut == std::wstring::npos)
            return ErrorSuccess;
    }
}

uint32_t RenamePath(std::string_view from, std::string_view to)
{
    std::wstring source, target;
    if (uint32_t error = WritablePathOf(from, source))
        return error;
    if (uint32_t error = WritablePathOf(to, target))
        return error;
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused (183), a folder as well as a file.
    return ::MoveFileExW(source.c_str(), target.c_str(), 0) ? ErrorSuccess : LastError();
}

uint32_t CopyWholeFile(std::string_view from, std::string_view to)
{
    std::wstring source, target;
    if (uint32_t error = WritablePathOf(from, source))
        return error;
    if (uint32_t error = WritablePathOf(to, target))
        return error;
    // What is moved is the entry itself: a link is not followed, so nothing outside comes along.
    const DWORD attributes = EntryAttributes(source);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastError();
    if (IsLink(attributes))
        return ErrorPathNotFound;
    if (IsFolder(attributes))
        return ErrorAccessDenied;
    if (uint32_t error = CheckReplaceable(target, FILE_ATTRIBUTE_READONLY))
        return error;
    if (uint32_t error = ClearLinkForNewFile(target))
        return error;
    // The system's copy carries the attributes and the last-write time, and removes a partial target.
    if (!::CopyFileW(source.c_str(), target.c_str(), FALSE))
        return LastError();
    NoteWrittenFile(target);
    // Where the copy did not carry the attributes (Wine), they are given here.
    constexpr DWORD carried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD copied = EntryAttributes(target);
    if (copied != INVALID_FILE_ATTRIBUTES && (copied & carried) != (attributes & carried) &&
        !::SetFileAttributesW(target.c_str(), (copied & ~carried) | (attributes & carried)))
        return LastError();
    return ErrorSuccess;
}

uint32_t FlushVolume(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = NativePathOf(path, wide))
        return error;
    if (wide.size() < 2 || wide[1] != L':')
        return ErrorInvalidDrive;
    const wchar_t letter = UpperLetter(wide[0]);
    const std::wstring volume = std::wstring(L"\\\\.\\") + letter + L':';
    // Flushing a whole volume takes an administrator, and not every volume can be flushed (a folder
    // that Wine shows as a drive); then each file written since the last flush is flushed by itself.
    FileHandle handle(::CreateFileW(volume.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle.IsValid() || !::FlushFileBuffers(handle.Get())) {
        const uint32_t error = LastError();
        if (error == ErrorAccessDenied || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED)
            return FlushWrittenFiles(letter);
        return error;
    }
    // The whole volume is on the medium, the files written so far with it.
    ForgetWrittenFiles(letter);
    return ErrorSuccess;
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
    // A close has nothing to tell the caller that its writes have not told already.
    static_cast<void>(FileHandle(NativeHandle(handle_)).Close());
    handle_ = NoHandle;
    sizeAtOpen_ = -1;
}

uint32_t FileStream::Open(std::string_view path, FileOpenMode mode, FileShare share)
{
    Close();
    // The share modes are the system's own: they hold against every other opener, of any program.
    const DWORD shareMode = share == FileShare::Exclusive   ? 0
                            : share == FileShare::DenyWrite ? FILE_SHARE_READ
                                                            : FILE_SHARE_READ | FILE_SHARE_WRITE;
    std::wstring wide;
    FileHandle file;
    if (mode == FileOpenMode::CreateReadWrite) {
        if (uint32_t error = WritablePathOf(path, wide))
            return error;
        if (uint32_t error = CheckReplaceable(wide, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                        FILE_ATTRIBUTE_SYSTEM))
            return error;
        if (uint32_t error = ClearLinkForNewFile(wide))
            return error;
        file = FileHandle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    } else {
        if (uint32_t error = NativePathOf(path, wide))
            return error;
        file = FileHandle(::CreateFileW(wide.c_str(), GENERIC_READ, shareMode, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file.IsValid())
        return LastError();
    // A device name ("NUL", "COM1") opens the device in any folder: it is no file.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return ErrorAccessDenied;
    if (mode == FileOpenMode::Read) {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(file.Get(), &size))
            return LastError();
        sizeAtOpen_ = size.QuadPart;
    } else {
        NoteWrittenFile(wide);
    }
    handle_ = reinterpret_cast<intptr_t>(file.Release());
    return ErrorSuccess;
}

uint32_t FileStream::Read(void* buffer, size_t count, size_t& transferred)
{
    char* bytes = static_cast<char*>(buffer);
    return TransferAll(
        [&](size_t done, DWORD want, DWORD& moved) {
            return ::ReadFile(NativeHandle(handle_), bytes + done, want, &moved, nullptr);
        },
        count, transferred);
}

uint32_t FileStream::Write(const void* buffer, size_t count, size_t& transferred)
{
    const char* bytes = static_cast<const char*>(buffer);
    return TransferAll(
        [&](size_t done, DWORD want, DWORD& moved) {
            return ::WriteFile(NativeHandle(handle_), bytes + done, want, &moved, nullptr);
        },
        count, transferred);
}

uint32_t FileStream::Size(int64_t& size) const
{
    if (sizeAtOpen_ >= 0) {
        size = sizeAtOpen_;
        return ErrorSuccess;
    }
    LARGE_INTEGER current;
    if (!::GetFileSizeEx(NativeHandle(handle_), &current))
        return LastError();
    size = current.QuadPart;
    return ErrorSuccess;
}

uint32_t FileStream::SetLength(int64_t length)
{
    if (length < 0)
        return ErrorInvalidParameter;
    const HANDLE file = NativeHandle(handle_);
    int64_t current = 0;
    if (uint32_t error = Size(current))
        return error;
    if (length > current) {
        // The clusters are taken first, so that a full medium says so here (112) with the length as it
        // was; a file system that cannot reserve them takes them with the length or the writes.
        FILE_ALLOCATION_INFO allocation;
        allocation.AllocationSize.QuadPart = length;
        if (!::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
            const uint32_t error = LastError();
            if (error == ErrorDiskFull || error == ErrorHandleDiskFull)
                return ErrorDiskFull;
        }
    }
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    if (!::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end))
        return LastError();
    return ErrorSuccess;
}

uint32_t FileStream::ReadStamp(FileStamp& stamp) const
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(NativeHandle(handle_), &information))
        return LastError();
    stamp = {static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow),
             static_cast<int64_t>((uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                  information.ftLastWriteTime.dwLowDateTime)};
    return ErrorSuccess;
}

uint32_t FileStream::Seek(int64_t position)
{
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    return ::SetFilePointerEx(NativeHandle(handle_), distance, nullptr, FILE_BEGIN) ? ErrorSuccess
                                                                                    : LastError();
}

CopyResult FileStream::CopyFrom(FileStream& source, int64_t length)
{
    if (length <= 0)
        return {};
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[copyPiece]);
    if (!buffer)
        return {ErrorNotEnoughMemory, CopySide::Source};
    while (length > 0) {
        if (RequestedStopSignal() != 0)
            return {ErrorOperationAborted, CopySide::None};
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, copyPiece));
        size_t got = 0;
        if (uint32_t error = source.Read(buffer.get(), want, got))
            return {error, CopySide::Source};
        if (got < want)
            return {ErrorHandleEof, CopySide::Source};
        size_t put = 0;
        if (uint32_t error = Write(buffer.get(), got, put))
            return {error, CopySide::Target};
        if (put < got)
            return {ErrorDiskFull, CopySide::Target};
        length -= static_cast<int64_t>(got);
    }
    return {};
}

} // namespace pellarn
