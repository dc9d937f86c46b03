#include "platform/open_folder.h"

#include "platform/errors.h"
#include "platform/win32/handles.h"
#include "platform/win32/native_paths.h"
#include "platform/win32/wide_text.h"

#include <optional>
#include <windows.h>

namespace pellarn {
namespace {

using win32::EntryAttributes;
using win32::IsFolder;
using win32::IsLink;
using win32::LastError;

} // namespace

// The folder is named by its path: each entry is looked at just before it is removed, so that a link is
// removed itself and never followed, and a sub-folder is opened only when it is a real folder.
struct OpenFolder::State
{
    std::wstring Path; // with its final "\"
};

OpenFolder::OpenFolder() = default;
OpenFolder::~OpenFolder() = default;
OpenFolder::OpenFolder(OpenFolder&&) noexcept = default;
OpenFolder& OpenFolder::operator=(OpenFolder&&) noexcept = default;

namespace {

// The path of a folder that is neither a link nor anything but a folder, with its final "\"; else 3.
uint32_t FolderPathOf(std::wstring path, std::wstring& folder)
{
    const DWORD attributes = EntryAttributes(path);
    if (!IsFolder(attributes) || IsLink(attributes))
        return ErrorPathNotFound;
    if (path.back() != L'\\')
        path.push_back(L'\\');
    folder = std::move(path);
    return ErrorSuccess;
}

// The path of the entry name in the folder and the attributes of the entry itself, just before it is
// removed.
uint32_t LookAtEntry(const std::wstring& folder, const std::string& name, std::wstring& path,
                     DWORD& attributes)
{
    std::optional<std::wstring> wide = win32::WideFromUtf8(name);
    if (!wide)
        return ErrorInvalidName;
    path = folder + *wide;
    attributes = EntryAttributes(path);
    return attributes == INVALID_FILE_ATTRIBUTES ? LastError() : ErrorSuccess;
}

} // namespace

uint32_t OpenFolder::Open(std::string_view path)
{
    std::wstring wide;
    if (uint32_t error = win32::WritablePathOf(path, wide))
        return error;
    auto state = std::make_unique<State>();
    if (uint32_t error = FolderPathOf(win32::WithoutFinalSeparator(std::move(wide)), state->Path))
        return error;
    state_ = std::move(state);
    return ErrorSuccess;
}

uint32_t OpenFolder::OpenSubFolder(const std::string& name, OpenFolder& sub) const
{
    std::optional<std::wstring> wide = win32::WideFromUtf8(name);
    if (!wide)
        return ErrorInvalidName;
    auto state = std::make_unique<State>();
    if (uint32_t error = FolderPathOf(state_->Path + *wide, state->Path))
        return error;
    sub.state_ = std::move(state);
    return ErrorSuccess;
}

uint32_t OpenFolder::ReadEntries(std::vector<FolderEntry>& entries) const
{
    entries.clear();
    WIN32_FIND_DATAW data;
    win32::FindHandle find(::FindFirstFileExW((state_->Path + L"*").c_str(), FindExInfoBasic, &data,
                                              FindExSearchNameMatch, nullptr, 0));
    if (!find.IsValid()) {
        const uint32_t error = LastError();
        return error == ErrorFileNotFound ? static_cast<uint32_t>(ErrorSuccess) : error;
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // A name that UTF-8 cannot hold cannot be named again; it stays, and so does its folder.
        std::optional<std::string> utf8 = win32::Utf8FromWide(name);
        if (!utf8)
            continue;
        entries.push_back(
            {std::move(*utf8), IsFolder(data.dwFileAttributes) && !IsLink(data.dwFileAttributes)});
    } while (::FindNextFileW(find.Get(), &data));
    const uint32_t error = LastError();
    return error == ErrorNoMoreFiles ? static_cast<uint32_t>(ErrorSuccess) : error;
}

uint32_t OpenFolder::RemoveFileEntry(const std::string& name) const
{
    std::wstring path;
    DWORD attributes = 0;
    if (uint32_t error = LookAtEntry(state_->Path, name, path, attributes))
        return error;
    // A link goes itself, whichever kind of entry the system makes of it; a folder is no file.
    if (IsFolder(attributes) && !IsLink(attributes))
        return ErrorAccessDenied;
    const BOOL removed =
        IsFolder(attributes) ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    return removed ? ErrorSuccess : LastError();
}

uint32_t OpenFolder::RemoveFolderEntry(const std::string& name) const
{
    std::wstring path;
    DWORD attributes = 0;
    if (uint32_t error = LookAtEntry(state_->Path, name, path, attributes))
        return error;
    if (!IsFolder(attributes) || IsLink(attributes))
        return ErrorDirectory;
    return ::RemoveDirectoryW(path.c_str()) ? ErrorSuccess : LastError();
}

} // namespace pellarn
