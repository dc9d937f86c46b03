/*
 * Checks the functions that turn raw system text and bytes into facts about volumes: mount table
 * lines, udev properties, UUIDs, file system names and FAT boot sectors. Most tests are tables of
 * input and expected output, and the failure message shows the input. The parsers build on each
 * other: the decoded mount entries are what the test of user volumes feeds to its filter, and the
 * label bytes taken from a boot sector go on to the decoder that picks a code page. Input that
 * does not fit is either kept as it stands or answered with an empty or zero result. Only the boot
 * sector tests need a tool, mkfs.fat, and they are skipped without it.
 */
#include "platform/posix/fat_label.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/udev_data.h"
#include "platform/posix/volume_detection.h"

#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace pellarn {
namespace {

TEST(DecodeOctalEscapesTest, DecodesWhatTheKernelEscapes)
{
    // An escape is a backslash and exactly three octal digits for one byte: \040 is 32, a space,
    // while \400 would be 256 and is left alone. The expected text is split before "ber" because b
    // and e are hex digits and would otherwise be read as part of the \x escape.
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
    // The fields between the mount options and the dash vary in number: two in the first line,
    // none in the others. In "\0402" the escape takes three digits and the 2 stays, giving "/mnt
    // 2". The last line has no super options, which gives an empty text and not a rejected line.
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

TEST(ParseMountInfoTest, EmptySourceKeepsTheFieldsAfterIt)
{
    // As the kernel writes a mount made with an empty source, remounted read-only at the file system.
    const auto entries = ParseMountInfo("67 47 0:41 / /mnt/ram rw,relatime - tmpfs  ro,size=1024k\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].FileSystemType, "tmpfs");
    EXPECT_EQ(entries[0].Source, "");
    EXPECT_EQ(entries[0].SuperOptions, "ro,size=1024k");
    // The mount itself says rw here and only the file system says ro, so either of the two is
    // enough to make an entry read-only.
    EXPECT_TRUE(entries[0].ReadOnly());
}

TEST(ParseMountInfoTest, SkipsLinesOfAnotherShape)
{
    // One part is broken per line: nothing at all, no fields, no dash, a mount id that is no
    // number, a device number without a colon, and nothing after the dash. The last line is whole
    // but has no line break, and must still be read.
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
    // Two hex digits in either case make one byte, and bytes that are not escaped, UTF-8 included,
    // pass unchanged. An escape with a wrong or missing digit is kept as text.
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
    // Only lines that start with "E:" and hold an equals sign count. The name ends at the first
    // equals sign, so the value "A\x20B=C" keeps its own, and its escapes are left for the caller
    // to decode.
    const auto properties = ParseUdevProperties("S:disk/by-label/CARD\n"
                                                "W:123\n"
                                                "E:ID_FS_LABEL=CARD\n"
                                                "E:ID_FS_LABEL_ENC=A\\x20B=C\n"
                                                "E:broken\n"
                                                "G:systemd\n");
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties.at("ID_FS_LABEL"), "CARD");
    EXPECT_EQ(properties.at("ID_FS_LABEL_ENC"), "A\\x20B=C");
}

TEST(SerialFromUuidTest, TakesThirtyTwoBitsByTheUuidsShape)
{
    // The shape decides which digits are used: the FAT form and the dashed 36-character form give
    // their first 32 bits, 16 plain digits give their last 32. Near misses give 0, such as a dash
    // in the wrong place, a G among the digits, or a long UUID without its dashes.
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
    // The second argument says whether the mount is read-only and adds just that flag. Unlike
    // ext4, vfat must not claim a case-sensitive search.
    EXPECT_EQ(FileSystemFlagsOf("vfat", false), FileCasePreservedNames | FileUnicodeOnDisk);
    EXPECT_EQ(FileSystemFlagsOf("exfat", true),
              FileCasePreservedNames | FileUnicodeOnDisk | FileReadOnlyVolume);
    EXPECT_EQ(FileSystemFlagsOf("ntfs3", false), 0x03E700FFu);
    EXPECT_EQ(FileSystemFlagsOf("ext4", false),
              FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk);
    // An ISO 9660 volume is read-only by its nature, so the flag is set although the mount is
    // passed as writable.
    EXPECT_NE(FileSystemFlagsOf("iso9660", false) & FileReadOnlyVolume, 0u);
}

TEST(IsUserVolumeMountTest, KeepsWhatAUserCouldMean)
{
    // Both the place and the file system count. A tmpfs is listed at /mnt/ram but not at /tmp, and
    // an ext4 disk is refused below /run/mount although it is listed at /data. /run/media is the
    // exception below /run, and an overlay counts only as the root.
    const std::pair<const char*, bool> cases[] = {
        {"1 0 0:48 / / rw - overlay overlay rw", true}, // a container's root is still C:
        {"2 1 8:17 / /media/anna/MY\040CARD rw - vfat /dev/sdb1 rw,codepage=437", true},
        {"3 1 179:9 / /run/media/bob/SD rw - exfat /dev/mmcblk1p1 rw", true},
        {"4 1 8:2 / /data rw - ext4 /dev/sda2 rw", true},
        {"5 1 8:3 / /mnt/b rw - btrfs /dev/sda3 rw", true},
        {"6 1 8:4 / /mnt/x rw - xfs /dev/sda4 rw", true},
        {"7 1 8:5 / /mnt/w rw - ntfs3 /dev/sda5 rw", true},
        {"8 1 11:0 / /media/eve/DVD ro - iso9660 /dev/sr0 ro", true},
        {"9 1 0:50 / /media/dora/Disk rw - fuseblk /dev/sdb1 rw", true},
        {"10 1 0:51 / /mnt/card rw - fuse.fusefat fusefat rw", true},
        {"11 1 0:52 / /home/eve/remote rw - fuse.sshfs eve@host: rw", true},
        {"12 1 0:53 / /mnt/nfs rw - nfs4 server:/export rw", true},
        {"13 1 0:54 / /mnt/share rw - cifs //nas/share rw", true},
        {"14 1 0:55 / /mnt/s3 rw - smb3 //nas/s3 rw", true},
        {"15 1 0:56 / /mnt/ram rw - tmpfs tmpfs rw,size=64m", true},
        {"16 1 0:57 / /home/u/fast rw - ramfs none rw", true},
        {"17 1 8:6 / /runner rw - ext4 /dev/sda6 rw", true}, // only "/run" itself is the system's
        // A read-only tmpfs, by the mount or by its file system, is no place to install.
        {"20 1 0:26 / /mnt/sandboxing/tools ro,nosuid - tmpfs tools ro,size=4k", false},
        {"21 1 0:27 / /mnt/ram2 ro - tmpfs tmpfs rw", false},
        {"22 1 0:28 / /mnt/ram3 rw - tmpfs tmpfs ro", false},
        {"23 1 0:29 / /tmp rw - tmpfs tmpfs rw", false},
        {"24 1 0:30 / /dev/shm rw - tmpfs tmpfs rw", false},
        {"25 1 0:31 / /run/user/1000 rw - tmpfs tmpfs rw", false},
        {"26 1 8:7 / /run/mount/x rw - ext4 /dev/sda7 rw", false},
        {"27 1 0:32 / /var/lib/docker/volumes/v/_data rw - tmpfs tmpfs rw", false},
        {"28 1 8:1 /c /var/lib/containers/storage rw - ext4 /dev/sda1 rw", false},
        {"29 1 0:33 / /var/lib/kubelet/pods/p/volumes/x rw - tmpfs tmpfs rw", false},
        {"30 1 7:0 / /snap/core22/1380 ro - squashfs /dev/loop0 ro", false},
        {"31 1 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw", false},
        {"32 1 259:3 / /boot rw - ext4 /dev/nvme0n1p3 rw", false},
        {"33 1 0:34 / /mnt/merged rw - overlay overlay rw,lowerdir=/a", false},
        {"34 1 7:1 / /mnt/image ro - squashfs /dev/loop1 ro", false},
        {"35 1 0:35 / /mnt/proc rw - proc proc rw", false},
        {"36 1 0:36 / /mnt/cg rw - cgroup2 cgroup2 rw", false},
        {"37 1 0:37 / /home/u/.cache/doc rw - fuse.portal portal rw", false},
        {"38 1 0:38 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw", false},
        {"39 1 8:8 / /sys/kernel/x rw - ext4 /dev/sda8 rw", false},
    };
    for (const auto& [line, listed] : cases) {
        const std::vector<MountInfoEntry> entries = ParseMountInfo(line);
        // A line that failed to parse would leave no entry to ask about, so the test stops here
        // instead of reading past the end.
        ASSERT_EQ(entries.size(), 1u) << line;
        EXPECT_EQ(IsUserVolumeMount(entries[0]), listed) << line;
    }
}

TEST(DecodeFatLabelTest, TakesTheMountsCodePageElseJapanese)
{
    struct Case
    {
        std::string Bytes;
        const char* Options;
        const char* Label;
    };
    // The four bytes form two double-byte characters: 8E CA and 90 5E.
    const std::string photos = "\x8E\xCA\x90\x5E"; // 写真 as Japanese Windows stores it
    // Valid UTF-8 wins over the code page of the mount. Otherwise the codepage option decides:
    // under 437 the bytes 8E CA 90 5E are four separate characters, while under 932 they are two.
    // Without an option, or with an unknown one, Japanese is assumed. A lead byte with nothing
    // after it becomes the replacement character U+FFFD.
    const Case cases[] = {
        {"CARD", "rw,codepage=437", "CARD"},
        {"写真", "rw,codepage=437", "写真"}, // already UTF-8, as Linux tools write labels
        {photos, "rw,relatime", "写真"},
        {photos, "rw,uid=1000,codepage=932,iocharset=utf8", "写真"},
        {photos, "rw,codepage=437,iocharset=iso8859-1", "Ä╩É^"},
        {"CAF\x82", "rw,codepage=850", "CAFé"},
        {photos, "rw,codepage=99999", "写真"}, // a code page unknown here
        {"AB\x8E", "", "AB\xEF\xBF\xBD"},      // cut off inside a double-byte character
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFatLabel(c.Bytes, c.Options), c.Label) << c.Options;
}

// Boot sectors as mkfs.fat writes them, for each FAT size, with and without a label.
class FatBootSectorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so machines without the tool
        // report a skip and not a failure.
        if (std::system("command -v mkfs.fat >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "mkfs.fat is not installed";
    }

    std::string MakeBootSector(const std::string& options, const std::string& size)
    {
        const std::string image = folder_.Path() + "/fat.img";
        // Every call uses the same path, and truncate only resizes a file that exists, so an old
        // image would hand its former contents to the next one.
        std::filesystem::remove(image);
        const std::string command =
            "truncate -s " + size + " '" + image + "' && mkfs.fat " + options + " '" + image + "' >/dev/null";
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a string.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(image, std::ios::binary);
        // The buffer starts as zeros, so if the image cannot be read, the sector lacks its end
        // mark and yields no label.
        std::string sector(512, '\0');
        file.read(sector.data(), sector.size());
        return sector;
    }

    testing::TempFolder folder_;
};

TEST_F(FatBootSectorTest, GivesTheLabelOfEachFatSize)
{
    // FAT12 and FAT16 keep the label at 0x2B of the boot sector but FAT32 keeps it at 0x47, so
    // each size has to be tried.
    const std::pair<const char*, const char*> sizes[] = {{"-F 12", "2M"}, {"-F 16", "16M"}, {"-F 32", "64M"}};
    for (const auto& [fat, size] : sizes) {
        SCOPED_TRACE(fat);
        EXPECT_EQ(FatLabelFromBootSector(MakeBootSector(std::string(fat) + " -n 'MY CARD'", size)),
                  "MY CARD");
        EXPECT_EQ(FatLabelFromBootSector(MakeBootSector(fat, size)), ""); // "NO NAME"
    }
}

TEST_F(FatBootSectorTest, KeepsCodePageBytesAndRefusesOtherSectors)
{
    std::string sector = MakeBootSector("-F 16 -n CARD", "16M");
    // This writes over the 11-byte label field of FAT16: four label bytes and seven spaces. The
    // spaces are padding and must be gone from the result, while the bytes come back undecoded.
    sector.replace(0x2B, 11, "\x8E\xCA\x90\x5E       ");
    EXPECT_EQ(FatLabelFromBootSector(sector), "\x8E\xCA\x90\x5E");
    EXPECT_EQ(DecodeFatLabel(FatLabelFromBootSector(sector), ""), "写真");

    // Each refusal below starts from the good sector and spoils one thing. Here it is one byte
    // short of 512.
    EXPECT_EQ(FatLabelFromBootSector(sector.substr(0, 511)), "");
    std::string unmarked = sector;
    // Offset 510 holds the first byte of the 55 AA mark that ends a boot sector.
    unmarked[510] = 0;
    EXPECT_EQ(FatLabelFromBootSector(unmarked), "");
    std::string oldRecord = sector;
    // At 0x26 the value 0x29 announces a serial number, a label and a type. With 0x28 only the
    // serial number follows, so the bytes at 0x2B must not be taken for a label.
    oldRecord[0x26] = 0x28;
    EXPECT_EQ(FatLabelFromBootSector(oldRecord), "");
    EXPECT_EQ(FatLabelFromBootSector(std::string(512, '\0')), "");
}

} // namespace
} // namespace pellarn
