#pragma once
// The host side of INI profile files: reading a file whole and replacing its content so that a failed
// write never leaves the old file damaged.

#include <optional>
#include <string>
#include <string_view>

namespace pellarn {

// The file's bytes; nullopt when it is missing or cannot be read (a folder included).
std::optional<std::string> ReadProfileText(const std::string& hostPath);

enum class ProfileFileState
{
    Missing,
    Present,
    Unusable, // exists but cannot be read or written as a file: a folder, unreadable, write-protected
};

// Whether the file is there to be rewritten. A file without its owner's write bit counts as
// write-protected, as the read-only attribute does on Windows, even for root.
ProfileFileState ProbeProfileFile(const std::string& hostPath);

// Makes the file hold exactly content. A new file is created in place; an existing one is replaced by
// a fully written sibling, so that a failed write leaves it as it was. False when the write failed.
bool ReplaceProfileText(const std::string& hostPath, std::string_view content);

} // namespace pellarn
