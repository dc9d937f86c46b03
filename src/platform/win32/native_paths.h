#pragma once
// Windows-style paths of the portable layer as the wide-character API takes them, and the checks that
// keep a write from passing through a link below a drive's root.

#include <cstdint>
#include <string>
#include <string_view>
#include <windows.h>

namespace pellarn::win32 {

// The wide path of a UTF-8 path, "/" turned into "\" and a bare "E:" into the root "E:\", which on
// Windows would otherwise name the drive's current folder. 0, or 123 (the name cannot be held).
[[nodiscard]] uint32_t NativePathOf(std::string_view path, std::wstring& wide);

// Whether a folder on the way to the path's last component, below the drive's root, is a link
// (a symbolic link or a junction): 3 when one is, as if the path were missing; 0 otherwise, a missing
// folder included, which the operation itself then reports.
[[nodiscard]] uint32_t CheckNoLinkOnTheWay(const std::wstring& path);

// NativePathOf, then CheckNoLinkOnTheWay: the path of an entry that is created, replaced, renamed or
// deleted.
[[nodiscard]] uint32_t WritablePathOf(std::string_view path, std::wstring& wide);

// The attributes of the entry itself, a link rather than its target; INVALID_FILE_ATTRIBUTES with
// GetLastError on failure.
DWORD EntryAttributes(const std::wstring& path);

bool IsLink(DWORD attributes);

// A folder, or a link that the system shows as one.
bool IsFolder(DWORD attributes);

// The path without its final "\" unless that would leave a drive's root without one.
std::wstring WithoutFinalSeparator(std::wstring path);

// GetLastError as the Windows error code that the portable layer reports.
uint32_t LastError();

} // namespace pellarn::win32
