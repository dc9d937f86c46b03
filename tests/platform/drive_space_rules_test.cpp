// What a file system can hold: the largest file, and what a folder takes of the card.

#include <gtest/gtest.h>

#include "platform/drive_space.h"

namespace pellarn {
namespace {

TEST(LargestFileSize, OnlyTheFatFamilyBelowExfatSetsALimit)
{
    struct Case
    {
        const char* FileSystem;
        std::optional<uint64_t> Largest;
    };
    const uint64_t fat = 4294967295; // 4 GiB less one byte: a 32-bit size
    for (const Case& c : {Case{"FAT", fat}, Case{"FAT12", fat}, Case{"FAT16", fat}, Case{"FAT32", fat},
                          Case{"exFAT", std::nullopt}, Case{"NTFS", std::nullopt}, Case{"ext4", std::nullopt},
                          Case{"", std::nullopt}, Case{"fat", std::nullopt}}) {
        SCOPED_TRACE(c.FileSystem);
        EXPECT_EQ(LargestFileSize(c.FileSystem), c.Largest);
    }
    // The rule in terms of the sizes met: 4 GiB is refused, one byte less is not.
    EXPECT_LT(*LargestFileSize("FAT32"), uint64_t{4} << 30);
    EXPECT_EQ(*LargestFileSize("FAT32"), (uint64_t{4} << 30) - 1);
}

TEST(FolderSpace, FatAndExfatCountTheEntriesOtherFileSystemsABlock)
{
    struct Case
    {
        const char* Name;
        std::vector<std::string> Names;
        const char* FileSystem;
        uint64_t Block;
        uint64_t Taken;
    };
    const std::vector<std::string> many(40, "README.TXT"); // 40 short entries and "." and ".."
    const std::vector<std::string> longNames(20, "Font Of Many Words.glf"); // 22 characters: 2 long entries
    const Case cases[] = {
        {"an empty FAT folder takes a cluster", {}, "FAT", 2048, 2048},
        {"one FAT32 file", {"a.dat"}, "FAT32", 4096, 4096},
        {"42 short entries outgrow a cluster of 1 KiB", many, "FAT", 1024, 2048},
        {"20 long names take 3 entries each", longNames, "FAT16", 1024, 2048}, // (2 + 60) * 32 = 1984
        {"mixed case needs a long name", std::vector<std::string>(31, "ReadMe.txt"), "FAT", 1024, 2048},
        {"one case in each part does not", std::vector<std::string>(30, "readme.TXT"), "FAT", 1024, 1024},
        {"Japanese names count in UTF-16 units", std::vector<std::string>(10, "日本語フォント.glf"), "FAT",
         512, 1024}, // 11 units: 1 + 1 entries each, (2 + 20) * 32 = 704
        {"exFAT: 2 entries and 15 characters a name entry", longNames, "exFAT", 1024, 3072}, // 20 * 4 * 32
        {"an empty exFAT folder still takes a cluster", {}, "exFAT", 4096, 4096},
        {"ext4: a block", longNames, "ext4", 4096, 4096},
        {"unknown: a block", {}, "", 512, 512},
        {"tmpfs: none of its blocks", longNames, "tmpfs", 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FolderSpace(c.Names, c.FileSystem, c.Block), c.Taken);
    }
}

} // namespace
} // namespace pellarn
