/*
 * Checks the parsers behind volume detection on literal text, with no real mount or device
 * involved. They cover the kernel's mount table with its octal escapes, udev's property records
 * with their hexadecimal escapes, the 32-bit serial derived from a volume's UUID, and the flags
 * reported for a file system. Malformed escapes stay as they are, malformed lines are dropped, and
 * a UUID of unknown shape gives 0.
 */
#include "platform/posix/mountinfo.h"
#include "platform/posix/udev_data.h"
#include "platform/posix/volume_detection.h"

#include <gtest/gtest.h>

namespace pellarn {
namespace {

TEST(DecodeOctalEscapesTest, DecodesWhatTheKernelEscapes)
{
    // An escape is a backslash and exactly three octal digits of at most 377: \040 is 32, a space,
    // while \400 would be 256. The expected "\xC3\x9C" is split from "ber" because b and e are
    // hexadecimal digits and would join the escape.
    const std::pair<const char*, const char*> cases[] = {
        {"/media/u/MY\\040CARD", "/media/u/MY CARD"},
        {"a\\011b\\012c", "a\tb\nc"},
        {"back\\134slash", "back\\slash"},
        {"\\303\\234ber", "\xC3\x9C"
                          "ber"},
        {"short\\04", "short\\04"}, // too few digits: kept as it stands
        {"not\\089octal", "not\\089octal"},
        {"\\400", "\\400"}, // above one byte
        {"trailing\\", "trailing\\"},
    };
    for (const auto& [escaped, decoded] : cases)
        EXPECT_EQ(DecodeOctalEscapes(escaped), decoded) << escaped;
}

TEST(ParseMountInfoTest, ReadsEveryFieldAroundTheOptionalOnes)
{
    // The optional fields vary in number, two in the first line and none in the others, so only
    // the lone "-" tells where the file system type begins. "/mnt\0402" becomes "/mnt 2", since
    // the escape stops after three digits. The last line has no super options and is still
    // accepted.
    const auto entries = ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt\\0402 rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue\n"
        "37 35 0:50 / /mnt/nfs ro,relatime - nfs4 server:/export rw,vers=4.2\n"
        "38 35 0:51 / /mnt/x rw - tmpfs tmpfs\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].MountId, 36);
    EXPECT_EQ(entries[0].ParentId, 35);
    EXPECT_EQ(entries[0].Major, 98u);
    EXPECT_EQ(entries[0].Minor, 0u);
    EXPECT_EQ(entries[0].Root, "/mnt1");
    EXPECT_EQ(entries[0].MountPoint, "/mnt 2");
    EXPECT_EQ(entries[0].FileSystemType, "ext3");
    EXPECT_EQ(entries[0].Source, "/dev/root");
    EXPECT_EQ(entries[0].SuperOptions, "rw,errors=continue");
    EXPECT_FALSE(entries[0].ReadOnly());
    EXPECT_TRUE(entries[1].ReadOnly()); // read-only mount of a read-write file system
    EXPECT_EQ(entries[1].Source, "server:/export");
    EXPECT_EQ(entries[2].SuperOptions, "");
}

// Two blanks in a row enclose the empty source. A split that merged them would take
// "ro,size=1024k" for the source. The mount options say rw here, so ReadOnly must heed the super
// options as well.
TEST(ParseMountInfoTest, EmptySourceKeepsTheFieldsAfterIt)
{
    // As the kernel writes a mount made with an empty source, remounted read-only at the file system.
    const auto entries = ParseMountInfo("67 47 0:41 / /mnt/ram rw,relatime - tmpfs  ro,size=1024k\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].FileSystemType, "tmpfs");
    EXPECT_EQ(entries[0].Source, "");
    EXPECT_EQ(entries[0].SuperOptions, "ro,size=1024k");
    EXPECT_TRUE(entries[0].ReadOnly());
}

TEST(ParseMountInfoTest, SkipsLinesOfAnotherShape)
{
    // The dropped lines lack, in turn, content, fields, the separator, a numeric mount id, the
    // colon in the device number and the fields after "-". The last line counts although no line
    // feed ends it.
    const auto entries = ParseMountInfo("\n"
                                        "garbage\n"
                                        "1 2 3:4 / /a rw shared:1 ext4 /dev/x rw\n" // no separator
                                        "x 2 3:4 / /b rw - ext4 /dev/x rw\n"
                                        "1 2 34 / /c rw - ext4 /dev/x rw\n"
                                        "1 2 3:4 / /d rw -\n"
                                        "1 2 3:4 / /e rw - ext4 /dev/x rw");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].MountPoint, "/e");
}

TEST(DecodeHexEscapesTest, DecodesUdevEscapes)
{
    // Two hexadecimal digits of either case must follow \x; unescaped UTF-8 passes through
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"MY\\x20CARD", "MY CARD"},
        {"a\\x2fb\\x5Cc", "a/b\\c"},
        {"\\xc3\\x9cber", "\xC3\x9C"
                          "ber"},
        {"Ünïcode 写真", "Ünïcode 写真"},
        {"bad\\xzz", "bad\\xzz"},
        {"end\\x2", "end\\x2"},
    };
    for (const auto& [escaped, decoded] : cases)
        EXPECT_EQ(DecodeHexEscapes(escaped), decoded) << escaped;
}

TEST(ParseUdevPropertiesTest, TakesOnlyPropertyLines)
{
    const auto properties = ParseUdevProperties("S:disk/by-label/CARD\n"
                                                "W:123\n"
                                                "E:ID_FS_LABEL=CARD\n"
                                                "E:ID_FS_LABEL_ENC=A\\x20B=C\n"
                                                "E:broken\n"
                                                "G:systemd\n");
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties.at("ID_FS_LABEL"), "CARD");
    // The name ends at the first "=", so the value may contain another, and its escapes are left
    // undecoded.
    EXPECT_EQ(properties.at("ID_FS_LABEL_ENC"), "A\\x20B=C");
}

TEST(SerialFromUuidTest, TakesThirtyTwoBitsByTheUuidsShape)
{
    // The shape decides which digits count: 4-4 and plain 8 use all of them, 16 the last eight, a
    // dashed UUID its first group. A misplaced dash, a non-hexadecimal letter or 32 undashed
    // digits give 0.
    const std::pair<const char*, uint32_t> cases[] = {
        {"1234-ABCD", 0x1234ABCD},
        {"abcd-1234", 0xABCD1234},
        {"1234ABCD", 0x1234ABCD},
        {"0123456789ABCDEF", 0x89ABCDEF}, // NTFS: the low half of the 64-bit serial
        {"0f3e5a1c-8d2b-4c6e-9a7f-1b2c3d4e5f60", 0x0F3E5A1C},
        {"2019-07-14-10-35-08-00", 0}, // ISO 9660 creation date
        {"", 0},
        {"12-34ABCD", 0},
        {"1234-ABCG", 0},
        {"0f3e5a1c8d2b4c6e9a7f1b2c3d4e5f60", 0},
    };
    for (const auto& [uuid, serial] : cases)
        EXPECT_EQ(SerialFromUuid(uuid), serial) << uuid;
}

TEST(FileSystemFlagsOfTest, FollowsTheFileSystemAndTheMount)
{
    EXPECT_EQ(FileSystemFlagsOf("vfat", false), FileCasePreservedNames | FileUnicodeOnDisk);
    EXPECT_EQ(FileSystemFlagsOf("exfat", true),
              FileCasePreservedNames | FileUnicodeOnDisk | FileReadOnlyVolume);
    EXPECT_EQ(FileSystemFlagsOf("ntfs3", false), 0x03E700FFu);
    EXPECT_EQ(FileSystemFlagsOf("ext4", false),
              FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk);
    // iso9660 counts as read-only even when the mount is passed as writable.
    EXPECT_NE(FileSystemFlagsOf("iso9660", false) & FileReadOnlyVolume, 0u);
}

} // namespace
} // namespace pellarn
