#pragma once
// The host side of INI profile files (profile_file.h) over host paths.

#include "platform/profile_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace pellarn {

// The file's bytes; nullopt when it is missing, cannot be read or is no regular file (a folder, a named
// pipe, a device), which is never opened, so that nothing waits on it.
std::optional<std::string> ReadHostProfileText(const std::string& hostPath);

// Whether the file is there to be rewritten. The system is asked whether the user may read and write
// it, with the user's real rights; a file without its owner's write bit counts as write-protected, as
// the read-only attribute does on Windows, even for root.
ProfileFileState ProbeHostProfileFile(const std::string& hostPath);

// Makes the file hold exactly content. A new file is created in place; an existing one is replaced by
// a fully written sibling with its mode, and its owner where the system lets the program keep it, so
// that a failed write leaves it as it was; a hard link to it then keeps the old text. Only in a folder
// the user may not write into is the file rewritten in place. False when the write failed.
bool ReplaceHostProfileText(const std::string& hostPath, std::string_view content);

} // namespace pellarn
