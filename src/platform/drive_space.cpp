#include "platform/drive_space.h"

#include <algorithm>

namespace pellarn {
namespace {

bool IsFatName(std::string_view fileSystem)
{
    for (std::string_view name : {"FAT", "FAT12", "FAT16", "FAT32"})
        if (fileSystem == name)
            return true;
    return false;
}

// The UTF-16 units of a UTF-8 name, which the directory entries hold: a character beyond U+FFFF takes
// two.
uint64_t Utf16Length(std::string_view name)
{
    uint64_t units = 0;
    for (unsigned char c : name) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

bool IsShortNamePart(std::string_view part, size_t longest)
{
    if (part.empty() || part.size() > longest)
        return false;
    bool upper = false, lower = false;
    for (char c : part) {
        if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (!(c >= '0' && c <= '9') &&
                 std::string_view("!#$%&'()-@^_`{}~").find(c) == std::string_view::npos)
            return false;
    }
    // A part in one case is stored as a short name with a case flag; mixed case needs the long name.
    return !(upper && lower);
}

// Whether FAT stores the name in its short entry alone: 8.3 in form, each part in one case.
bool FitsShortEntry(std::string_view name)
{
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return IsShortNamePart(name, 8);
    return name.find('.', dot + 1) == std::string_view::npos && IsShortNamePart(name.substr(0, dot), 8) &&
           IsShortNamePart(name.substr(dot + 1), 3);
}

} // namespace

uint64_t RoundUpToBlocks(uint64_t bytes, uint64_t blockSize)
{
    if (blockSize <= 1)
        return bytes;
    return (bytes + blockSize - 1) / blockSize * blockSize;
}

std::optional<uint64_t> LargestFileSize(std::string_view fileSystem)
{
    if (IsFatName(fileSystem))
        return uint64_t{0xFFFFFFFF};
    return std::nullopt;
}

uint64_t FolderSpace(const std::vector<std::string>& names, std::string_view fileSystem, uint64_t blockSize)
{
    constexpr uint64_t entry = 32;
    uint64_t entries = 0;
    if (IsFatName(fileSystem)) {
        entries = 2; // "." and ".."
        for (const std::string& name : names)
            entries += 1 + (FitsShortEntry(name) ? 0 : (Utf16Length(name) + 12) / 13);
    } else if (fileSystem == "exFAT") {
        for (const std::string& name : names)
            entries += 2 + (Utf16Length(name) + 14) / 15;
    } else if (fileSystem == "tmpfs" || fileSystem == "ramfs") {
        return 0; // kept in memory beside the blocks that the free space counts
    }
    return RoundUpToBlocks(std::max<uint64_t>(entries * entry, 1), blockSize);
}

} // namespace pellarn
