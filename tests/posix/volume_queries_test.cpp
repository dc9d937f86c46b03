/*
 * Checks the two volume queries, drive type and volume information, against a made-up table of
 * drives. The fixture sets up the table from short texts, with most letters pointing to one
 * temporary folder, so the results come from the table and not from the disks of the host. The
 * tests then cover the accepted spellings of a path, optional outputs, buffer sizes, and the rule
 * that a failed query leaves its outputs untouched.
 */
#include "platform/volume_queries.h"

#include "platform/posix/drive_table.h"

#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace pellarn {
namespace {

class VolumeQueriesTest : public ::testing::Test
{
  protected:
    VolumeQueriesTest()
        : drives_({{'C', "path=/\ntype=fixed\nlabel=SYSTEM\n"},
                   {'E', "path=" + card_.Path() + "\ntype=removable\nlabel=CARD\nserial=1234ABCD\n"},
                   {'F', "path=" + card_.Path() + "\ntype=removable\nmedium=no\n"},
                   {'G', "path=" + card_.Path() + "\ntype=9\n"},
                   {'H', "path=" + card_.Path() + "\ntype=ramdisk\nlabel=" + std::string(260, 'x') + "\n"}})
    {
    }

    // Must be declared before the drives, because members are set up in this order and the table
    // is built from the path of this folder.
    testing::TempFolder card_;
    testing::TestDrives drives_;
};

TEST_F(VolumeQueriesTest, DriveTypeOfBothDesignationsAndOfNoDrive)
{
    // A drive without a medium still has its type, and the number 9 given for G: is passed through
    // as it is. A path that goes on after the root names no drive here.
    const std::pair<const char*, uint32_t> cases[] = {
        {"E:\\", DriveRemovable}, {"E:", DriveRemovable},   {"e:\\", DriveRemovable},
        {"E:/", DriveRemovable},  {"C:\\", DriveFixed},     {"G:\\", 9},
        {"F:", DriveRemovable},   {"D:\\", DriveNoRootDir}, {"Z:", DriveNoRootDir},
        {"", DriveNoRootDir},     {"E", DriveNoRootDir},    {"E:\\x\\", DriveNoRootDir},
        {"1:\\", DriveNoRootDir},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(GetDriveTypeA(path), type) << path;
}

TEST_F(VolumeQueriesTest, NullMeansTheDriveOfTheCurrentFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(card_.Path());
    const uint32_t type = GetDriveTypeA(nullptr); // E: and F: stand for the same folder; E: comes first
    // The folder is put back before the check, since the current folder belongs to the whole
    // process and other tests share it.
    std::filesystem::current_path(before);
    EXPECT_EQ(type, DriveRemovable);
}

TEST_F(VolumeQueriesTest, VolumeInformationFillsEveryOutput)
{
    char name[261];
    // The buffers are filled beforehand so that the checks can tell a written result from
    // leftovers: the name needs its closing zero, and the empty file system name has to replace
    // the "?".
    std::memset(name, '?', sizeof name);
    char fileSystem[16] = "?";
    uint32_t serial = 0, length = 0, flags = 0;
    ASSERT_NE(GetVolumeInformationA("E:\\", name, sizeof name, &serial, &length, &flags, fileSystem,
                                    sizeof fileSystem),
              0);
    EXPECT_STREQ(name, "CARD");
    EXPECT_EQ(serial, 0x1234ABCDu);
    EXPECT_EQ(length, 255u);
    EXPECT_EQ(flags, FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk);
    EXPECT_STREQ(fileSystem, "");
    EXPECT_NE(GetVolumeInformationA("E:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(VolumeQueriesTest, FailedVolumeQueryWritesNothing)
{
    // Volume information is stricter than the drive type: "E:" without the backslash works there
    // but fails here. F: fails because it has no medium.
    const char* failing[] = {"F:\\", "D:\\", "E:", "E", "E:\\pellarn2\\", ""};
    for (const char* path : failing) {
        char name[261] = "kept";
        uint32_t serial = 7, length = 8, flags = 9;
        EXPECT_EQ(GetVolumeInformationA(path, name, sizeof name, &serial, &length, &flags, nullptr, 0), 0)
            << path;
        EXPECT_STREQ(name, "kept");
        EXPECT_EQ(serial, 7u);
        EXPECT_EQ(length, 8u);
        EXPECT_EQ(flags, 9u);
    }
}

TEST_F(VolumeQueriesTest, LabelMustFitTheBufferWithItsZero)
{
    // The label of H: has 260 characters, so 261 is the smallest buffer that holds it with its
    // zero.
    char name[261];
    EXPECT_NE(GetVolumeInformationA("H:\\", name, 261, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(std::strlen(name), 260u);
    char small[5] = "kept";
    // "CARD" needs five bytes with its zero. With four the query fails as a whole and does not cut
    // the label short.
    EXPECT_EQ(GetVolumeInformationA("E:\\", small, 4, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(small, "kept");
    EXPECT_NE(GetVolumeInformationA("E:\\", small, 5, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(small, "CARD");
}

} // namespace
} // namespace pellarn
