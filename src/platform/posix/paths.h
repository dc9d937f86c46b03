#pragma once
// Windows-style paths ("E:\pellarn2\x.dat") over the host file system, through the drive table.
// Everything above the platform layer speaks these paths; only this layer knows host paths.

#include "platform/posix/drive_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace pellarn {

// The host path that a Windows-style path names: the drive's host root joined with the rest, "\" and
// "/" both taken as separators. Empty and "." components are dropped, and ".." never climbs above the
// drive's root. nullopt when the path has no drive letter or no drive stands behind the letter.
[[nodiscard]] std::optional<std::string> HostPathOf(std::string_view windowsPath);

// The Windows-style path of a host path: the drive whose host root is the longest prefix of it.
// nullopt when no drive covers the path, or when a name below the drive's root holds a "\", which the
// way back would take for a separator, naming another path.
[[nodiscard]] std::optional<std::string> WindowsPathOf(std::string_view hostPath);

// The same two mappings over a given table, for tests and for callers that hold one.
[[nodiscard]] std::optional<std::string> HostPathOf(const DriveTable& drives, std::string_view windowsPath);
[[nodiscard]] std::optional<std::string> WindowsPathOf(const DriveTable& drives, std::string_view hostPath);

// Pure: whether a Windows-style path can hold every name of the host path: none holds a "\".
bool CanWindowsPathHold(std::string_view hostPath);

} // namespace pellarn
