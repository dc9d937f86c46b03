#include "platform/drive_space.h"

namespace pellarn {

uint64_t RoundUpToBlocks(uint64_t bytes, uint64_t blockSize)
{
    if (blockSize <= 1)
        return bytes;
    return (bytes + blockSize - 1) / blockSize * blockSize;
}

} // namespace pellarn
