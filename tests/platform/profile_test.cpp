/*
 * Checks the profile functions on real files reached through Windows paths. The fixture makes a
 * temporary folder, writes a drive table that maps C: to it and points PELLARN_DRIVES at that
 * table, so a test can write C:\setup.ini and inspect the host file behind it. Reads answer
 * failure with the default, whereas writes raise an error naming the path and must leave the old
 * content whole. A derived fixture puts C: on a small tmpfs to get read-only and full media, and
 * needs root.
 */
#include "platform/drive_table.h"
#include "platform/errors.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

struct IntCase
{
    const char* value;
    int32_t expected;
};

class ProfileInt : public testing::TestWithParam<IntCase>
{
};

TEST_P(ProfileInt, ReadsDecimalAndHexElseFallback)
{
    EXPECT_EQ(ParseProfileInt(GetParam().value, 42), GetParam().expected) << '"' << GetParam().value << '"';
}

// The whole text must be a number once outer blanks are gone: "12abc", "1 2" and "1.0" give the
// fallback, not their leading digits.
INSTANTIATE_TEST_SUITE_P(Values, ProfileInt,
                         testing::Values(IntCase{"0", 0}, IntCase{"1", 1}, IntCase{" 1 ", 1},
                                         IntCase{"\t7\r", 7}, IntCase{"-1", -1}, IntCase{"+3", 3},
                                         IntCase{"0x1", 1}, IntCase{"0X1f", 31}, IntCase{"0xFFFFFFFF", -1},
                                         IntCase{"-2147483648", INT32_MIN}, IntCase{"2147483647", INT32_MAX},
                                         IntCase{"2147483648", 42}, IntCase{"0x100000000", 42},
                                         IntCase{"", 42}, IntCase{"   ", 42}, IntCase{"abc", 42},
                                         IntCase{"1 2", 42}, IntCase{"1.0", 42}, IntCase{"12abc", 42},
                                         IntCase{"0x", 42}, IntCase{"0xG", 42}, IntCase{"-", 42},
                                         IntCase{"-0x1", 42}));

// A temporary folder that drive C: stands for, through a drive-table file named by PELLARN_DRIVES.
class ProfileFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "pellarn-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        drive_ = base_ / "c";
        fs::create_directory(drive_);
        PointDriveAt(drive_);
    }

    void TearDown() override
    {
        ::unsetenv("PELLARN_DRIVES");
        // Follows the unsetenv, so that drives looked up later no longer come from the table about
        // to be deleted.
        ResetCurrentDrives();
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(base_, ignored);
    }

    // May be called again within a test to move C: elsewhere; the reset makes the rewritten table
    // take effect.
    void PointDriveAt(const fs::path& root)
    {
        const fs::path table = base_ / "drives.ini";
        // The temporary stream closes at the end of this statement, so the table is complete on
        // disk before anything reads it.
        std::ofstream(table) << "[C]\npath=" << root.string() << "\ntype=fixed\n";
        ::setenv("PELLARN_DRIVES", table.c_str(), 1);
        ResetCurrentDrives();
    }

    static void Write(const fs::path& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }

    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Expects the message to name the Windows path as the caller gave it, not the host path behind
    // it. An exception of another type is not caught here and fails the test.
    static void ExpectWriteError(const std::string& windowsPath)
    {
        try {
            WriteProfileString(windowsPath, "system", "isJP", "1");
            ADD_FAILURE() << "no error for " << windowsPath;
        } catch (const RaisedError& error) {
            EXPECT_EQ(std::string(error.what()), windowsPath + " に書き込めません");
        }
    }

    fs::path base_;
    fs::path drive_;
};

TEST_F(ProfileFile, ReadsThroughTheDriveIgnoringCase)
{
    Write(drive_ / "setup.ini", "[System]\r\nISJP = 0x1 \r\n");
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 1);
    EXPECT_EQ(ReadProfileInt("c:\\setup.ini", "SYSTEM", "isjp", 9), 1);
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "other", 9), 9);
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "missing", "isJP", 9), 9);
    // An absent file, an unknown drive and a folder in the file's place all give the default
    // without raising.
    EXPECT_EQ(ReadProfileInt("C:\\absent.ini", "system", "isJP", 9), 9);
    EXPECT_EQ(ReadProfileInt("Q:\\setup.ini", "system", "isJP", 9), 9);
    fs::create_directory(drive_ / "folder.ini");
    EXPECT_EQ(ReadProfileInt("C:\\folder.ini", "system", "isJP", 9), 9);
}

TEST_F(ProfileFile, CreatesAMissingFile)
{
    WriteProfileString("C:\\setup.ini", "system", "isJP", "1");
    EXPECT_EQ(Read(drive_ / "setup.ini"), "[system]\r\nisJP=1\r\n");
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 1);
}

TEST_F(ProfileFile, ChangesOneKeyAndKeepsTheRestAndTheMode)
{
    // The isJP in [last] must keep its 5: only the key inside the asked section changes.
    const std::string before = "; settings\n[window]\nleft=10\n\n[SYSTEM]\nISJP=1\nother=x\n[last]\nisJP=5\n";
    Write(drive_ / "setup.ini", before);
    // Mode 0640 differs from the 0644 a new file usually gets, so a rewrite that dropped the old
    // mode would show.
    fs::permissions(drive_ / "setup.ini",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteProfileString("C:\\setup.ini", "system", "isJP", "0");
    EXPECT_EQ(Read(drive_ / "setup.ini"),
              "; settings\n[window]\nleft=10\n\n[SYSTEM]\nisJP=0\nother=x\n[last]\nisJP=5\n");
    EXPECT_EQ(fs::status(drive_ / "setup.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(drive_), fs::directory_iterator()), 1);
}

TEST_F(ProfileFile, WritesThroughASymbolicLink)
{
    // The target lies outside the drive folder. Renaming a new file over setup.ini would turn the
    // link into a regular file and leave real.ini unchanged.
    Write(base_ / "real.ini", "[system]\nisJP=1\n");
    fs::create_symlink(base_ / "real.ini", drive_ / "setup.ini");
    WriteProfileString("C:\\setup.ini", "system", "isJP", "0");
    EXPECT_TRUE(fs::is_symlink(drive_ / "setup.ini"));
    EXPECT_EQ(Read(base_ / "real.ini"), "[system]\nisJP=0\n");
}

TEST_F(ProfileFile, FailedWritesRaiseAndLeaveTheFileAlone)
{
    ExpectWriteError("Q:\\setup.ini");
    // A missing parent folder is an error; the writer does not create it.
    ExpectWriteError("C:\\missing folder\\setup.ini");

    fs::create_directory(drive_ / "folder.ini");
    ExpectWriteError("C:\\folder.ini");

    // The read-only attribute holds even for root.
    Write(drive_ / "locked.ini", "[system]\r\nisJP=0\r\n");
    fs::permissions(drive_ / "locked.ini", fs::perms::owner_read);
    ExpectWriteError("C:\\locked.ini");
    EXPECT_EQ(Read(drive_ / "locked.ini"), "[system]\r\nisJP=0\r\n");

    // A drive whose root lies below a regular file: nothing can be made there.
    Write(base_ / "blocker", "not a folder");
    PointDriveAt(base_ / "blocker");
    ExpectWriteError("C:\\setup.ini");
    EXPECT_EQ(Read(base_ / "blocker"), "not a folder");
}

// A small tmpfs mounted at a folder of the temporary folder, unmounted at the end.
class ProfileMediumAsRoot : public ProfileFile
{
  protected:
    // A skip here leaves base_ empty and mounted_ false. GoogleTest still calls TearDown, which
    // therefore checks both before undoing anything.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount a tmpfs";
        ProfileFile::SetUp();
        mount_ = base_ / "medium";
        fs::create_directory(mount_);
        // The size of 64 KiB lets a test fill the medium with a few writes.
        ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        mounted_ = true;
        PointDriveAt(mount_);
    }

    void TearDown() override
    {
        // Unmounting comes before the base cleanup, since a mount point cannot be removed.
        // MNT_DETACH takes the mount away even while something still uses it.
        if (mounted_)
            ::umount2(mount_.c_str(), MNT_DETACH);
        if (!base_.empty())
            ProfileFile::TearDown();
    }

    // Changes the existing mount, so files a test needs must be written before this call.
    void RemountReadOnly()
    {
        ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
            << std::strerror(errno);
    }

    fs::path mount_;
    bool mounted_ = false;
};

TEST_F(ProfileMediumAsRoot, ReadOnlyMediumRaises)
{
    Write(mount_ / "setup.ini", "[system]\r\nisJP=0\r\n");
    RemountReadOnly();
    ExpectWriteError("C:\\setup.ini");
    ExpectWriteError("C:\\new.ini");
    EXPECT_EQ(Read(mount_ / "setup.ini"), "[system]\r\nisJP=0\r\n");
    // Reading still works on the medium that refuses writes.
    EXPECT_EQ(ReadProfileInt("C:\\setup.ini", "system", "isJP", 9), 0);
}

TEST_F(ProfileMediumAsRoot, FullMediumKeepsTheOldFile)
{
    const std::string before = "[system]\r\nisJP=0\r\n";
    Write(mount_ / "setup.ini", before);
    {
        std::ofstream filler(mount_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // The flush brings the lack of space to light in the stream state instead of leaving the
        // data buffered; the first failure ends the loop.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    try {
        // At 8192 characters the new text cannot fit into slack left in the old file's last 4 KiB
        // page.
        WriteProfileString("C:\\setup.ini", "system", "isJP", std::string(8192, '1'));
        ADD_FAILURE() << "no error on a full medium";
    } catch (const RaisedError& error) {
        EXPECT_EQ(std::string(error.what()), "C:\\setup.ini に書き込めません");
    }
    EXPECT_EQ(Read(mount_ / "setup.ini"), before);
    // The two entries are setup.ini and filler, so the failed write left no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(mount_), fs::directory_iterator()), 2);
}

} // namespace
} // namespace pellarn
