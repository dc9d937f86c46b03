#pragma once
// The space a drive still offers and the unit in which its files take that space.

#include "platform/errors.h"

#include <cstdint>
#include <string_view>

namespace pellarn {

struct DriveSpace
{
    uint32_t Error = ErrorSuccess;
    uint64_t FreeBytes = 0; // what this user may still write there
    uint64_t BlockSize = 0; // every file takes a whole number of these
};

// The space of the drive that holds the path ("E:\" or a path below it). A drive without a medium: 21;
// a letter without a drive: 3.
DriveSpace ReadDriveSpace(std::string_view path);

// What a file of this many bytes takes on a drive of that block size: its size rounded up to whole
// blocks (a block size of 0 counts as 1).
uint64_t RoundUpToBlocks(uint64_t bytes, uint64_t blockSize);

} // namespace pellarn
