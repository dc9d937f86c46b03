/*
 * Turns UTF-8 paths into wide paths with backslashes and examines file system entries without
 * following links. WritablePathOf runs the conversion before the link check, because the check
 * splits paths at backslashes only. Failures in the conversion and the check come back as nonzero
 * error codes.
 */
#include "platform/win32/native_paths.h"

#include "platform/errors.h"
#include "platform/win32/wide_text.h"

#include <optional>

namespace pellarn::win32 {
namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool IsDriveRootForm(const std::wstring& path)
{
    return path.size() == 3 && path[1] == L':' && IsSeparator(path[2]);
}

// Where the components below the drive's root begin: after "E:\", or after the first component of
// any other form.
size_t FirstComponentBelowRoot(const std::wstring& path)
{
    if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]))
        return 3;
    // The search starts at 1 so that a leading backslash does not count as the end of the first
    // component: "\data\x" gives 6.
    const size_t cut = path.find(L'\\', 1);
    return cut == std::wstring::npos ? path.size() : cut + 1;
}

} // namespace

uint32_t NativePathOf(std::string_view path, std::wstring& wide)
{
    std::optional<std::wstring> converted = WideFromUtf8(path);
    if (!converted)
        return ErrorInvalidName;
    for (wchar_t& c : *converted)
        if (c == L'/')
            c = L'\\';
    if (converted->size() == 2 && (*converted)[1] == L':')
        converted->push_back(L'\\');
    // Assigned only on success, so a failed conversion leaves the caller's string untouched.
    wide = std::move(*converted);
    return ErrorSuccess;
}

uint32_t CheckNoLinkOnTheWay(const std::wstring& path)
{
    const std::wstring entry = WithoutFinalSeparator(path);
    const size_t last = entry.find_last_of(L'\\');
    if (last == std::wstring::npos)
        return ErrorSuccess;
    // For "E:\a\b\c" this looks at "E:\a" and then at "E:\a\b"; the last component itself is not
    // examined.
    for (size_t cut = entry.find(L'\\', FirstComponentBelowRoot(entry));
         cut != std::wstring::npos && cut <= last; cut = entry.find(L'\\', cut + 1)) {
        const DWORD attributes = EntryAttributes(entry.substr(0, cut));
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return ErrorSuccess;
        if (IsLink(attributes))
            return ErrorPathNotFound;
    }
    return ErrorSuccess;
}

uint32_t WritablePathOf(std::string_view path, std::wstring& wide)
{
    if (uint32_t error = NativePathOf(path, wide))
        return error;
    return CheckNoLinkOnTheWay(wide);
}

DWORD EntryAttributes(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str());
}

bool IsLink(DWORD attributes)
{
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing entry would
    // pass for a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring WithoutFinalSeparator(std::wstring path)
{
    while (path.size() > 1 && IsSeparator(path.back()) && !IsDriveRootForm(path))
        path.pop_back();
    return path;
}

uint32_t LastError()
{
    // Has to run right after the call that failed, since later system calls may overwrite the
    // thread's error.
    return static_cast<uint32_t>(::GetLastError());
}

} // namespace pellarn::win32
