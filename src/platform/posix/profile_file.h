#pragma once
// The host side of INI profile files (profile_file.h) over host paths, and the guarded read of a
// regular file that other INI-form files (the drive table) share.

#include "platform/profile_file.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellarn {

struct HostFileRead
{
    enum class Failure
    {
        None,
        System,     // a call failed: Error holds its errno (ENOENT for a missing file)
        NotRegular, // a folder, a named pipe, a device: never opened, so that nothing waits on it
        TooLarge,   // more than the reader's limit: no more than the limit is ever read
    };
    Failure Failed = Failure::None;
    int Error = 0;
    std::string Text; // the whole file when nothing failed
};

// Reads a regular file whole, at most limit bytes of it; a larger file is refused by its size before it
// is read, and by the bytes read when it grows meanwhile.
[[nodiscard]] HostFileRead ReadRegularHostFile(const std::string& hostPath, size_t limit);

// The file's bytes; nullopt when it is missing, cannot be read or is no regular file (a folder, a named
// pipe, a device), which is never opened, so that nothing waits on it.
[[nodiscard]] std::optional<std::string> ReadHostProfileText(const std::string& hostPath);

// Whether the file is there to be rewritten. The system is asked whether the user may read and write
// it, with the user's real rights; a file without its owner's write bit counts as write-protected, as
// the read-only attribute does on Windows, even for root.
ProfileFileState ProbeHostProfileFile(const std::string& hostPath);

// Makes the file hold exactly content. A new file is created in place; an existing one is replaced by
// a fully written sibling with its mode, and its owner where the system lets the program keep it, so
// that a failed write leaves it as it was; a hard link to it then keeps the old text. Only in a folder
// the user may not write into is the file rewritten in place. False when the write failed.
[[nodiscard]] bool ReplaceHostProfileText(const std::string& hostPath, std::string_view content);

} // namespace pellarn
