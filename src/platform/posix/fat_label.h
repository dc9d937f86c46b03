#pragma once
// FAT volume labels, which are stored in a DOS code page rather than in UTF-8.

#include <string>
#include <string_view>

namespace pellarn {

// Pure: a FAT label's bytes as UTF-8. Bytes that already form valid UTF-8 are kept; others are
// decoded with the code page of the mount's "codepage=" option (mount options as the mount table
// gives them), else with code page 932, the one Japanese Windows writes. A byte the code page cannot
// decode becomes U+FFFD.
std::string DecodeFatLabel(std::string_view bytes, std::string_view mountOptions);

// Pure: the label bytes of a FAT12, FAT16 or FAT32 boot sector (its first 512 bytes), without the
// blanks that pad them; empty when the sector is not a FAT one, carries no label field, or holds the
// "NO NAME" that stands for no label.
std::string FatLabelFromBootSector(std::string_view sector);

} // namespace pellarn
