#pragma once
// The kernel's table of mounts (/proc/self/mountinfo), parsed as text.

#include <string>
#include <string_view>
#include <vector>

namespace pellarn {

struct MountInfoEntry
{
    int MountId = 0;
    int ParentId = 0;
    unsigned Major = 0; // of the mounted file system's device; 0 for file systems without a device
    unsigned Minor = 0;
    std::string Root; // the folder of the file system that the mount shows ("/" for all of it)
    std::string MountPoint;
    std::string MountOptions; // per mount: "rw,nosuid,relatime"
    std::string FileSystemType;
    std::string Source;       // "/dev/sdb1", "server:/export", "tmpfs"
    std::string SuperOptions; // per file system

    bool ReadOnly() const;
};

// The kernel writes blanks, tabs, new lines and backslashes of names as three octal digits ("\040").
std::string DecodeOctalEscapes(std::string_view text);

// Pure: the entries in the order of the text; lines that do not have the shape of a mountinfo line
// are skipped.
std::vector<MountInfoEntry> ParseMountInfo(std::string_view text);

} // namespace pellarn
