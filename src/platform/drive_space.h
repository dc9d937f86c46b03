#pragma once
// The space a drive still offers and the unit in which its files take that space.

#include "platform/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellarn {

struct DriveSpace
{
    uint32_t Error = ErrorSuccess;
    uint64_t FreeBytes = 0; // what this user may still write there
    uint64_t BlockSize = 0; // every file takes a whole number of these
    // The file system by the name that Windows gives it ("FAT", "FAT32", "exFAT", "NTFS"); on another
    // host its own name for one that Windows does not know; empty when it cannot be told.
    std::string FileSystem;
};

// The space of the drive that holds the path ("E:\" or a path below it). A drive without a medium: 21;
// a letter without a drive: 3.
DriveSpace ReadDriveSpace(std::string_view path);

// What a file of this many bytes takes on a drive of that block size: its size rounded up to whole
// blocks (a block size of 0 counts as 1).
uint64_t RoundUpToBlocks(uint64_t bytes, uint64_t blockSize);

// Pure: the largest file that a file system of that name can hold: 4 GiB - 1 bytes on FAT12, FAT16 and
// FAT32, whose sizes are 32-bit; none for every other name (exFAT, NTFS, an unknown one).
[[nodiscard]] std::optional<uint64_t> LargestFileSize(std::string_view fileSystem);

// Pure: what a folder holding entries of these names (UTF-8) takes on a drive of that file system and
// block size. FAT and exFAT keep a folder's entries in clusters of its own, 32 bytes each, and a long
// name takes further entries (FAT: 13 characters each, unless the name has the 8.3 form; exFAT: 15
// each); a memory file system (tmpfs, ramfs) takes none of its blocks for a folder; every other file
// system counts a block for a folder.
uint64_t FolderSpace(const std::vector<std::string>& names, std::string_view fileSystem, uint64_t blockSize);

} // namespace pellarn
