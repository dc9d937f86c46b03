#include "platform/profile_file.h"

#include "platform/errors.h"
#include "platform/win32/handles.h"
#include "platform/win32/native_paths.h"

#include <algorithm>
#include <windows.h>

// The profile's text is read and edited by the project's own INI layer (ini.h, profile_text.h), not
// by the system's private-profile functions, so that every other line of the file, its encoding and its
// line endings stay as they were on every system; here the file's bytes are only read and replaced.

namespace pellarn {
namespace {

using win32::FileHandle;

// Only a file on a disk is read or rewritten: a device name ("NUL", "COM1") opens the device.
bool IsDiskFile(const FileHandle& file)
{
    return file.IsValid() && ::GetFileType(file.Get()) == FILE_TYPE_DISK;
}

bool WriteAll(HANDLE file, std::string_view content)
{
    size_t done = 0;
    while (done < content.size()) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(content.size() - done, DWORD{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(file, content.data() + done, want, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// The whole content from the file's start, the file cut to its length and on the medium.
bool WriteWhole(HANDLE file, std::string_view content)
{
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && WriteAll(file, content) &&
           ::SetEndOfFile(file) && ::FlushFileBuffers(file);
}

std::optional<std::string> ReadWhole(HANDLE file)
{
    std::string text;
    LARGE_INTEGER size;
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0)
        text.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr))
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, got);
    }
}

enum class CreateResult
{
    Written,
    Exists,
    Failed,
};

CreateResult CreateWithContent(const std::wstring& path, std::string_view content)
{
    FileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return ::GetLastError() == ERROR_FILE_EXISTS ? CreateResult::Exists : CreateResult::Failed;
    if (IsDiskFile(file) && WriteWhole(file.Get(), content) && file.Close())
        return CreateResult::Written;
    // The file is ours and incomplete: leave no half-written file behind.
    static_cast<void>(file.Close());
    ::DeleteFileW(path.c_str());
    return CreateResult::Failed;
}

// Used only where no sibling file can be made (a folder the user may not write into); puts the old text
// back when the new one cannot be written whole.
bool RewriteInPlace(const std::wstring& path, std::string_view content)
{
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!IsDiskFile(file))
        return false;
    const std::optional<std::string> old = ReadWhole(file.Get());
    if (!old)
        return false;
    if (WriteWhole(file.Get(), content))
        return file.Close();
    static_cast<void>(WriteWhole(file.Get(), *old)); // the best that is left; the write failed anyway
    return false;
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut + 1);
}

// The new text goes into a sibling that then replaces the file, which keeps the file's attributes and
// security, so that a write cut off (a full medium, a crash) leaves the old file as it was.
bool ReplaceExisting(const std::wstring& path, std::string_view content)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return false;
    wchar_t temp[MAX_PATH + 1];
    if (::GetTempFileNameW(FolderOf(path).c_str(), L"ini", 0, temp) == 0)
        return ::GetLastError() == ERROR_ACCESS_DENIED && RewriteInPlace(path, content);
    FileHandle file(
        ::CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    bool written = IsDiskFile(file) && WriteWhole(file.Get(), content);
    written = file.Close() && written;
    if (written &&
        ::ReplaceFileW(path.c_str(), temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        // The replacement keeps the file's attributes on Windows; Wine leaves them to be given back.
        if (::GetFileAttributesW(path.c_str()) != attributes)
            static_cast<void>(::SetFileAttributesW(path.c_str(), attributes)); // the text is written
        return true;
    }
    ::DeleteFileW(temp);
    return false;
}

} // namespace

std::optional<std::string> ReadProfileText(const std::string& windowsPath)
{
    std::wstring path;
    if (win32::NativePathOf(windowsPath, path) != ErrorSuccess)
        return std::nullopt;
    if (win32::IsFolder(win32::EntryAttributes(path)))
        return std::nullopt;
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!IsDiskFile(file))
        return std::nullopt;
    return ReadWhole(file.Get());
}

ProfileFileState ProbeProfileFile(const std::string& windowsPath)
{
    std::wstring path;
    if (win32::NativePathOf(windowsPath, path) != ErrorSuccess)
        return ProfileFileState::Unusable;
    const DWORD attributes = win32::EntryAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ProfileFileState::Missing
                                                                              : ProfileFileState::Unusable;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return ProfileFileState::Unusable;
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return IsDiskFile(file) ? ProfileFileState::Present : ProfileFileState::Unusable;
}

bool ReplaceProfileText(const std::string& windowsPath, std::string_view content)
{
    std::wstring path;
    if (win32::NativePathOf(windowsPath, path) != ErrorSuccess)
        return false;
    if (win32::EntryAttributes(path) == INVALID_FILE_ATTRIBUTES) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
        switch (CreateWithContent(path, content)) {
        case CreateResult::Written:
            return true;
        case CreateResult::Failed:
            return false;
        case CreateResult::Exists:
            break; // made by someone else meanwhile: replace it like any existing file
        }
    }
    return ReplaceExisting(path, content);
}

} // namespace pellarn
