/*
 * Gives Win32 tests real files and folders to work on and a way to look at them afterwards, naming
 * them in UTF-8 and converting to UTF-16 just before the system call. A test takes its paths from
 * At, which prefixes the fixture's own folder, and hands them to the free helpers. Helpers that
 * change something throw std::runtime_error on failure, since a test must not go on with a
 * half-made setup. The folder lives as long as the fixture object, and its destructor takes down
 * the whole tree.
 */
#pragma once
// A temporary folder and file helpers for the tests of the Win32 backend, written straight on the
// wide-character API so that they do not lean on the code under test.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace pellarn::testing {

// Empty text gives an empty string, because the system call refuses a zero length and returns 0.
inline std::wstring Wide(std::string_view text)
{
    // The first call has no buffer and only returns the length in UTF-16 units, the second fills
    // it. With an explicit input length no terminator is counted: "é" is 2 bytes and gives needed
    // = 1.
    const int needed =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), needed);
    return wide;
}

inline std::string Utf8(std::wstring_view text)
{
    // The last two arguments must stay null, because the system rejects a default character for
    // CP_UTF8.
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                             0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), needed,
                          nullptr, nullptr);
    return utf8;
}

// Whether the tests run under Wine, which differs from Windows in a few places that the tests name.
inline bool IsWine()
{
    // ntdll is loaded in every process, and this lookup adds no reference, so nothing has to be
    // freed.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline DWORD AttributesOf(const std::string& path)
{
    return ::GetFileAttributesW(Wide(path).c_str());
}

inline bool Exists(const std::string& path)
{
    // Folders count as well as files.
    return AttributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

// Replaces the whole set of attributes, so a caller that wants to keep one must pass it again.
inline void SetAttributes(const std::string& path, DWORD attributes)
{
    if (!::SetFileAttributesW(Wide(path).c_str(), attributes))
        throw std::runtime_error("SetFileAttributesW failed for " + path);
}

inline void WriteFileText(const std::string& path, std::string_view content)
{
    // CREATE_ALWAYS empties a file that is already there, so the content never mixes with older
    // text.
    HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + path);
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(file);
    // Checked after the handle is closed, so that throwing does not leak it.
    if (!ok || written != content.size())
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFileText(const std::string& path)
{
    HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // The end of the file is a successful read of 0 bytes: 5000 bytes arrive as 4096, then 904,
    // then 0.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    ::CloseHandle(file);
    return text;
}

inline void MakeFolder(const std::string& path)
{
    if (!::CreateDirectoryW(Wide(path).c_str(), nullptr))
        throw std::runtime_error("cannot create the folder " + path);
}

inline FILETIME LastWriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

inline void SetLastWriteTime(const std::string& path, FILETIME time)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened, and its time could not be
    // set.
    HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The two null times leave the creation and access times as they are.
    const BOOL ok = file != INVALID_HANDLE_VALUE && ::SetFileTime(file, nullptr, nullptr, &time);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    if (!ok)
        throw std::runtime_error("cannot set the time of " + path);
}

// Removes a tree whatever its attributes: read-only entries are made writable first.
inline void RemoveTree(const std::wstring& folder)
{
    // Works depth first, since a folder can only be removed when empty. Failures are passed over,
    // as this runs in a destructor.
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Following ".." would climb out of the tree and delete its surroundings.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A link to a folder is removed as an entry and not entered, so its target keeps its
            // files.
            const bool isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !isLink)
                RemoveTree(path);
            else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                ::RemoveDirectoryW(path.c_str());
            else
                ::DeleteFileW(path.c_str());
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(folder.c_str());
}

// A fresh folder under the user's temporary folder, removed with everything in it at the end. Its
// name holds Japanese characters, so that every path of a test passes through the conversion.
class WindowsTempFolder
{
  public:
    WindowsTempFolder()
    {
        wchar_t temp[MAX_PATH + 1];
        // The length excludes the terminator; 0 means failure.
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH)
            throw std::runtime_error("GetTempPathW failed");
        // Only a name that is already taken leads to another attempt; any other error throws at
        // once.
        for (unsigned attempt = 0;; ++attempt) {
            folder_ = std::wstring(temp, length) + L"pellarn-テスト-" +
                      std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) +
                      L"-" + std::to_wstring(attempt);
            if (::CreateDirectoryW(folder_.c_str(), nullptr))
                break;
            if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100)
                throw std::runtime_error("cannot create a temporary folder");
        }
        // folder_ has no final backslash because RemoveTree adds its own, while path_ ends with
        // one for joining names.
        path_ = Utf8(folder_) + "\\";
    }
    ~WindowsTempFolder() { RemoveTree(folder_); }
    // A copy would remove the same tree a second time.
    WindowsTempFolder(const WindowsTempFolder&) = delete;
    WindowsTempFolder& operator=(const WindowsTempFolder&) = delete;

    // The folder's path with its final "\".
    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + std::string(name); }

  private:
    std::wstring folder_;
    std::string path_;
};

// A test with a fresh temporary folder, whose entries At names.
class WindowsFolderTest : public ::testing::Test
{
  protected:
    std::string At(std::string_view name) const { return folder_ / name; }

    WindowsTempFolder folder_;
};

} // namespace pellarn::testing
