#pragma once
// The kernel's table of file locks (/proc/locks), parsed as text.

#include <cstdint>
#include <string_view>
#include <vector>

namespace pellarn {

// A flock(2) lock that a process holds, by the locked file: its file system's device and its inode.
struct HeldFlock
{
    unsigned Major = 0;
    unsigned Minor = 0;
    uint64_t Inode = 0;
    bool operator==(const HeldFlock&) const = default;
};

// Pure: the flock locks held, in the order of the text. A process waiting for a lock ("->") holds none,
// other kinds of lock (POSIX, OFDLCK, LEASE) are not a run's, and lines of another shape are skipped.
std::vector<HeldFlock> ParseHeldFlocks(std::string_view text);

} // namespace pellarn
