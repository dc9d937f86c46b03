#pragma once
// Moving a folder on file systems whose rename of a folder loses what it holds: fusefat, which a
// machine without the kernel's FAT driver mounts cards with, moves the folder's entry and leaves the
// moved folder empty. There the folder is copied whole and the original removed afterwards.

#include <cstdint>
#include <string>
#include <string_view>

namespace pellarn::host {

// Pure: whether a file system, by its type in the mount table, loses a folder's contents on rename.
bool LosesContentsOnFolderRename(std::string_view fileSystemType);

// The same for the file system that holds the open folder, looked up in the process's mount table.
bool LosesContentsOnFolderRename(int folder);

// Copies the folder fromName in fromParent to toName in toParent, which must not exist, with
// everything in it, then removes the original. When the copy fails, what it made is removed again and
// the original is whole; the copy's error is returned. A failure to remove the original afterwards
// is no error: everything is then in both places.
[[nodiscard]] uint32_t MoveFolderByCopy(int fromParent, const std::string& fromName, int toParent,
                                        const std::string& toName);

} // namespace pellarn::host
