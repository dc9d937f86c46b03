/*
 * Checks what the drive queries answer for drives described in a table instead of real hardware.
 * Each test writes sections with a type and, where needed, a label, a serial number or a missing
 * medium, and TestDrives puts them in force. DriveTypeName and IsInstallableDrive are then
 * compared by type, and GetDriveInfo by the fields it fills, clears or leaves. One test sets the
 * table through the environment itself and has to undo that at its end.
 */
#include "drives/drive_probe.h"

#include "platform/errors.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/drive_table_testing.h"

#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace pellarn {
namespace {

struct TypeCase
{
    char Letter;
    const char* Type; // as the drive table writes it
    const char* Label;
    bool Installable;
};

// Types may be written as a name or as a number; 4294967295 is 2^32 - 1, the largest unsigned
// 32-bit value. Every label is nine characters long, padded with spaces where needed. Q has no
// row, so the tests can use it for a letter without a drive.
const TypeCase typeCases[] = {
    {'D', "0", "unknown! ", false},        {'E', "noroot", "No Root! ", false},
    {'F', "removable", "Removable", true}, {'G', "fixed", "Fixed-HDD", true},
    {'H', "network", "Network  ", false},  {'I', "cdrom", "CD-ROM   ", false},
    {'J', "ramdisk", "RAM-Disk ", true},   {'K', "7", "noDefine!", false},
    {'L', "8", "noDefine!", false},        {'M', "4294967295", "noDefine!", false},
};

// The leading :: reaches googletest, because plain testing means the project's own namespace here.
class DriveProbeTest : public ::testing::Test
{
  protected:
    std::map<char, std::string> TypeSections() const
    {
        std::map<char, std::string> sections;
        for (const TypeCase& type : typeCases)
            sections[type.Letter] = "path=" + folder_.Path() + "\ntype=" + type.Type + "\n";
        return sections;
    }

    testing::TempFolder folder_;
};

TEST_F(DriveProbeTest, LabelsAndInstallabilityOfEveryTypeCode)
{
    testing::TestDrives drives(TypeSections());
    for (const TypeCase& type : typeCases) {
        const std::string root{type.Letter, ':', '\\'};
        const std::string shortForm{type.Letter, ':'};
        SCOPED_TRACE(root);
        EXPECT_EQ(DriveTypeName(root), type.Label);
        EXPECT_EQ(DriveTypeName(shortForm), type.Label);
        EXPECT_EQ(DriveTypeName(root).size(), 9u);
        EXPECT_EQ(IsInstallableDrive(root), type.Installable);
    }
    EXPECT_EQ(DriveTypeName("Q:\\"), "No Root! "); // no drive behind the letter
    EXPECT_FALSE(IsInstallableDrive("Q:\\"));
}

TEST_F(DriveProbeTest, EmptyPathIsNotQueried)
{
    // A malformed table makes every query raise; the empty path must not get that far.
    const std::string table = folder_ / "broken.ini";
    std::ofstream(table) << "not a drive table\n";
    // The variable is set before the reset, so that the next query reads the broken table and not
    // one kept from before.
    setenv("PELLARN_DRIVES", table.c_str(), 1);
    ResetCurrentDrives();
    EXPECT_EQ(DriveTypeName(""), "unknown! ");
    EXPECT_FALSE(IsInstallableDrive(""));
    // Proves that the table really is malformed; without this the two checks above would show
    // nothing.
    EXPECT_THROW(DriveTypeName("E:\\"), RaisedError);
    // The environment outlives the test, so the variable and the drives read from it are both put
    // back for the tests that follow.
    unsetenv("PELLARN_DRIVES");
    ResetCurrentDrives();
}

TEST_F(DriveProbeTest, DriveInfoQueriesTheRootWhateverTheDesignation)
{
    // The serial is hexadecimal without a prefix, while maxlen is decimal: 1234ABCD must come out
    // as 0x1234ABCD and 255 as 255.
    testing::TestDrives drives({{'E', "path=" + folder_.Path() +
                                          "\ntype=removable\nlabel=CARD 写真\n"
                                          "serial=1234ABCD\nmaxlen=255\nflags=6\n"}});
    for (const char* designation : {"E", "E:", "E:\\", "E:\\pellarn2\\version.dat"}) {
        SCOPED_TRACE(designation);
        TDriveInfo info;
        GetDriveInfo(designation, info);
        EXPECT_TRUE(info.Valid);
        EXPECT_EQ(info.Root, "E:\\");
        EXPECT_EQ(info.VolumeName, "CARD 写真");
        EXPECT_EQ(info.SerialNumber, 0x1234ABCDu);
        EXPECT_EQ(info.MaxComponentLength, 255u);
        EXPECT_EQ(info.FileSystemFlags, 6u);
    }
}

TEST_F(DriveProbeTest, VolumeWithoutLabelIsValid)
{
    testing::TestDrives drives({{'E', "path=" + folder_.Path() + "\ntype=removable\n"}});
    TDriveInfo info;
    // A leftover value shows that a missing label clears the name instead of leaving it.
    info.VolumeName = "old";
    GetDriveInfo("E:\\", info);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.VolumeName, "");
}

TEST_F(DriveProbeTest, ReaderWithoutCardIsInstallableButHasNoVolume)
{
    testing::TestDrives drives(
        {{'E', "path=" + folder_.Path() + "\ntype=removable\nlabel=CARD\nmedium=no\n"}});
    // Installability follows the type alone, so an empty reader still counts.
    EXPECT_TRUE(IsInstallableDrive("E:\\"));
    for (const char* designation : {"E:\\", "Q:\\"}) { // no card; no drive at all
        SCOPED_TRACE(designation);
        TDriveInfo info;
        // Each field starts with a value of its own, so the checks can tell a cleared field from
        // one left alone.
        info.Valid = true;
        info.VolumeName = "old";
        info.SerialNumber = 1;
        info.MaxComponentLength = 2;
        info.FileSystemFlags = 3;
        GetDriveInfo(designation, info);
        EXPECT_FALSE(info.Valid);
        EXPECT_EQ(info.Root, designation);
        EXPECT_EQ(info.VolumeName, "");
        EXPECT_EQ(info.SerialNumber, 1u); // the numbers stay as they were
        EXPECT_EQ(info.MaxComponentLength, 2u);
        EXPECT_EQ(info.FileSystemFlags, 3u);
    }
}

} // namespace
} // namespace pellarn
