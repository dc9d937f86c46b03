// The space a drive offers and what a file takes of it.

#include <gtest/gtest.h>

#include "platform/drive_space.h"
#include "platform/posix/volume_detection.h"
#include "support/fat_cards.h"
#include "support/test_drives.h"

namespace pellarn {
namespace {

TEST(RoundUpToBlocks, RoundsUpToWholeBlocks)
{
    struct Case
    {
        uint64_t Bytes, Block, Taken;
    };
    // A block size of 0 or 1 leaves the number as it is, so 0 must not reach a division. The last
    // case goes beyond 32 bits: one byte over 8 GiB takes a whole further block of 32768.
    for (const Case& c :
         {Case{0, 4096, 0}, Case{1, 4096, 4096}, Case{4096, 4096, 4096}, Case{4097, 4096, 8192},
          Case{5, 0, 5}, Case{5, 1, 5}, Case{(1ULL << 33) + 1, 32768, (1ULL << 33) + 32768}}) {
        SCOPED_TRACE(std::to_string(c.Bytes) + " in blocks of " + std::to_string(c.Block));
        EXPECT_EQ(RoundUpToBlocks(c.Bytes, c.Block), c.Taken);
    }
}

TEST(ReadDriveSpaceAsRoot, GivesWhatIsLeftAndShrinksByWhatAFileTakes)
{
    if (!testing::IsRoot())
        GTEST_SKIP() << "needs root to mount a card";
    testing::TmpfsMount card("1m");
    ASSERT_TRUE(card.Mounted());
    testing::TestDrives drives('E', card.Path());

    const DriveSpace empty = ReadDriveSpace("E:\\");
    ASSERT_EQ(empty.Error, ErrorSuccess);
    // A tmpfs counts its space in memory pages, so the expected size is asked of the system
    // instead of being fixed at 4096.
    EXPECT_EQ(empty.BlockSize, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(empty.FreeBytes, 1u << 20);

    testing::WriteHostFile(card / "a.bin", std::string(10000, 'a'));
    // The folders in this path were never made on the card: the space is that of the drive,
    // whatever follows the letter.
    const DriveSpace after = ReadDriveSpace("E:\\folder\\below\\");
    ASSERT_EQ(after.Error, ErrorSuccess);
    // With pages of 4096 bytes, the 10000 bytes take three blocks, so 12288 bytes are gone.
    EXPECT_EQ(after.FreeBytes, empty.FreeBytes - RoundUpToBlocks(10000, empty.BlockSize));
}

TEST(WindowsFileSystemName, NamesTheMountsTypeAsWindowsDoes)
{
    struct Case
    {
        const char* Type;
        uint64_t Clusters;
        const char* Name;
    };
    // For the FAT types the number of clusters decides: up to 65524 the name is FAT, from 65525 on
    // it is FAT32. The other types ignore the number, and a type without a Windows name keeps its
    // own.
    for (const Case& c :
         {Case{"vfat", 4000, "FAT"}, Case{"vfat", 65524, "FAT"}, Case{"vfat", 65525, "FAT32"},
          Case{"msdos", 100, "FAT"}, Case{"fat", 70000, "FAT32"}, Case{"fuse.fusefat", 32686, "FAT"},
          Case{"exfat", 1 << 20, "exFAT"}, Case{"ntfs3", 100, "NTFS"}, Case{"ntfs", 100, "NTFS"},
          Case{"ext4", 100, "ext4"}, Case{"tmpfs", 0, "tmpfs"}}) {
        SCOPED_TRACE(std::string(c.Type) + " of " + std::to_string(c.Clusters) + " clusters");
        EXPECT_EQ(WindowsFileSystemName(c.Type, c.Clusters), c.Name);
    }
}

TEST(ReadDriveSpaceAsRoot, NamesTheFileSystemOfTheCard)
{
    if (!testing::IsRoot())
        GTEST_SKIP() << "needs root to mount a card";
    testing::TmpfsMount tmpfs("1m");
    ASSERT_TRUE(tmpfs.Mounted());
    testing::FatCard fat;
    REQUIRE_CARD(fat);
    testing::TestDrives drives({{'E', "path=" + tmpfs.Path() + "\ntype=removable\n"},
                                {'F', "path=" + fat.Path() + "\ntype=removable\n"}});
    EXPECT_EQ(ReadDriveSpace("E:\\").FileSystem, "tmpfs");
    const DriveSpace card = ReadDriveSpace("F:\\");
    ASSERT_EQ(card.Error, ErrorSuccess);
    EXPECT_EQ(card.FileSystem, "FAT");
    // FAT stores a file's size in 32 bits, so the largest file is one byte short of 4 GiB.
    EXPECT_EQ(LargestFileSize(card.FileSystem), uint64_t{0xFFFFFFFF});
}

TEST(ReadDriveSpace, ADriveThatIsNotThereIsAnError)
{
    testing::TempFolder folder;
    // Both drives share one existing folder, so only the medium setting can make F not ready. G is
    // not in the table at all, which gives a different error.
    testing::TestDrives drives({{'E', "path=" + folder.Path() + "\ntype=removable\n"},
                                {'F', "path=" + folder.Path() + "\ntype=removable\nmedium=no\n"}});
    EXPECT_EQ(ReadDriveSpace("E:\\").Error, ErrorSuccess);
    EXPECT_EQ(ReadDriveSpace("G:\\").Error, ErrorPathNotFound);
    EXPECT_EQ(ReadDriveSpace("F:\\").Error, ErrorNotReady);
}

} // namespace
} // namespace pellarn
