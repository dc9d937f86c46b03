#pragma once
// The file side of INI profile files, by Windows-style path: reading a file whole and replacing its
// content so that a failed write never leaves the old file damaged. Each backend gives its own.

#include <optional>
#include <string>
#include <string_view>

namespace pellarn {

// The file's bytes; nullopt when it is missing, cannot be read or is no regular file (a folder, a named
// pipe, a device), which is never opened, so that nothing waits on it.
[[nodiscard]] std::optional<std::string> ReadProfileText(const std::string& windowsPath);

enum class ProfileFileState
{
    Missing,
    Present,
    Unusable, // exists but cannot be rewritten: no regular file, a read-only one, or no drive behind it
};

// Whether the file is there to be rewritten. A read-only file counts as write-protected, even for an
// administrator.
ProfileFileState ProbeProfileFile(const std::string& windowsPath);

// Makes the file hold exactly content: a new file is created in place, an existing one replaced so that
// a failed write leaves it as it was. False when the write failed.
[[nodiscard]] bool ReplaceProfileText(const std::string& windowsPath, std::string_view content);

} // namespace pellarn
