/*
 * Checks the size query, the copy and the move of single files on a temporary card that the code
 * under test sees as drive E:. Tests prepare and inspect files through host paths and call the
 * operations with drive paths, so both views of a file are compared. CopyFileTo returns false for
 * a missing source and raises an error for other failures, which RaisedText turns into a string;
 * MoveFileTo stays silent and must keep the source when the copy fails. The tests named AsRoot
 * mount small or large tmpfs media and skip themselves without root.
 */
#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "support/raised_text.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace pellarn {
namespace {

using testing::HostExists;
using testing::MakeReadOnly;
using testing::ReadHostFile;
using testing::WriteHostFile;

namespace fs = std::filesystem;

using testing::RaisedText;

// Empty because CardTest supplies the card and Host(), which gives the host path of a name on the
// card; the class only gives the suite its own name.
class FileSizeOfTest : public testing::CardTest
{
};

TEST_F(FileSizeOfTest, GivesTheSizeOrZero)
{
    WriteHostFile(Host("five"), "12345");
    WriteHostFile(Host("empty"), "");
    WriteHostFile(Host(".hidden"), "123");
    fs::create_directories(Host("folder"));
    EXPECT_EQ(FileSizeOf("E:\\five"), 5);
    EXPECT_EQ(FileSizeOf("E:\\.hidden"), 3);
    EXPECT_EQ(FileSizeOf("E:\\empty"), 0);
    // A folder, a missing file, a missing drive and an empty path all give 0, so a caller cannot
    // tell them from an empty file by the size.
    EXPECT_EQ(FileSizeOf("E:\\folder"), 0);
    EXPECT_EQ(FileSizeOf("E:\\folder\\"), 0);
    EXPECT_EQ(FileSizeOf("E:\\missing"), 0);
    EXPECT_EQ(FileSizeOf("Q:\\five"), 0);
    EXPECT_EQ(FileSizeOf(""), 0);
}

TEST_F(FileSizeOfTest, SeesAFileThatAnotherHoldsOpenForWriting)
{
    FileStream writer;
    // DenyNone lets others open the file meanwhile. The size is asked for while the writer is
    // still open, so the seven bytes must count before any close.
    ASSERT_EQ(writer.Open("E:\\log", FileOpenMode::CreateReadWrite, FileShare::DenyNone), ErrorSuccess);
    size_t done = 0;
    ASSERT_EQ(writer.Write("abcdefg", 7, done), ErrorSuccess);
    EXPECT_EQ(FileSizeOf("E:\\log"), 7);
}

TEST_F(FileSizeOfTest, CountsTwoGibibytesAndMore)
{
    WriteHostFile(Host("sparse"), "");
    // 2^31 + 5 is 2147483653, six more than a signed 32-bit integer can hold, so a size cut to 32
    // bits would fail here.
    const int64_t size = (int64_t{1} << 31) + 5;
    // Growing the file this way leaves a hole, so it takes next to no room on the disk.
    fs::resize_file(Host("sparse"), static_cast<uintmax_t>(size));
    EXPECT_EQ(FileSizeOf("E:\\sparse"), size);
}

class CopyFileToTest : public testing::CardTest
{
};

TEST_F(CopyFileToTest, ReplacesAnExistingTargetWithANewFile)
{
    WriteHostFile(Host("src/pellarn2/data.bin"), "the new bytes");
    // The source gets a read-only mark and an old time, and the target gets a longer content. Each
    // would show in the result if the copy carried over the attribute or the time, or left the end
    // of the old target in place.
    MakeReadOnly(Host("src/pellarn2/data.bin"));
    const auto oldTime = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(Host("src/pellarn2/data.bin"), oldTime);
    WriteHostFile(Host("pellarn2/data.bin"), "an older and longer content");
    // Two seconds of slack allow for a file system whose timestamps are coarser than the clock or
    // lag behind it; the source's time is 48 hours back, so the two cannot be confused.
    const auto before = fs::file_time_type::clock::now() - std::chrono::seconds(2);

    EXPECT_TRUE(CopyFileTo("E:\\src\\pellarn2\\", "E:\\pellarn2\\", "data.bin"));
    EXPECT_EQ(ReadHostFile(Host("pellarn2/data.bin")), "the new bytes");
    EXPECT_GE(fs::last_write_time(Host("pellarn2/data.bin")), before) << "the time of the copy";
    EXPECT_EQ(ReadPathAttributes("E:\\pellarn2\\data.bin").Attributes, FileAttributeArchive)
        << "none of the source's attributes";
}

TEST_F(CopyFileToTest, CreatesTheMissingFoldersOfARelativeName)
{
    WriteHostFile(Host("src/plugin/midi/bank.sf2"), "sound");
    EXPECT_TRUE(CopyFileTo("E:\\src\\", "E:\\pellarn2\\", "plugin\\midi\\bank.sf2"));
    EXPECT_EQ(ReadHostFile(Host("pellarn2/plugin/midi/bank.sf2")), "sound");
}

TEST_F(CopyFileToTest, CopiesAnEmptyFile)
{
    WriteHostFile(Host("src/empty"), "");
    EXPECT_TRUE(CopyFileTo("E:\\src\\", "E:\\", "empty"));
    // ASSERT stops here when the file is missing, since file_size would throw on it.
    ASSERT_TRUE(HostExists(Host("empty")));
    EXPECT_EQ(fs::file_size(Host("empty")), 0u);
}

TEST_F(CopyFileToTest, AMissingSourceCreatesNothing)
{
    fs::create_directories(Host("src/plugin"));
    EXPECT_FALSE(CopyFileTo("E:\\src\\", "E:\\pellarn2\\", "plugin\\none.dll"));
    // A folder in place of the source file counts as a missing source.
    EXPECT_FALSE(CopyFileTo("E:\\src\\", "E:\\pellarn2\\", "plugin"));
    // The target's folders must not be made until the source is known to exist, or a failed copy
    // would leave empty folders behind.
    EXPECT_FALSE(HostExists(Host("pellarn2")));
}

class CopyFileToErrorTest : public testing::CardTest
{
  protected:
    // Copies the name from src to dst on the card and gives the text of the error raised, or an
    // empty string when the copy succeeds.
    std::string Run(const std::string& name)
    {
        return RaisedText([&] { static_cast<void>(CopyFileTo("E:\\src\\", "E:\\dst\\", name)); });
    }
};

TEST_F(CopyFileToErrorTest, ATargetThatCannotBeCreatedNamesTheTarget)
{
    WriteHostFile(Host("src/readonly"), "new");
    WriteHostFile(Host("dst/readonly"), "old");
    MakeReadOnly(Host("dst/readonly"));
    WriteHostFile(Host("src/folder"), "new");
    fs::create_directories(Host("dst/folder"));

    // The system's message stands inside the sentence, after the quoted name and before the
    // Japanese verb. Tools that search for the text must expect that order.
    EXPECT_EQ(Run("readonly"), "ファイル \"E:\\dst\\readonly\". Access is denied. を作成できません");
    EXPECT_EQ(ReadHostFile(Host("dst/readonly")), "old");
    EXPECT_EQ(Run("folder"), "ファイル \"E:\\dst\\folder\". Access is denied. を作成できません");

    // A folder of the target's path that is a file: the folder is not made, the create fails.
    WriteHostFile(Host("src/sub/x"), "new");
    // With a file called sub in the way, the folder sub cannot be made. That failure is not
    // reported by itself; it shows as a path not found when the target is created.
    WriteHostFile(Host("dst/sub"), "a file");
    EXPECT_EQ(Run("sub\\x"),
              "ファイル \"E:\\dst\\sub\\x\". The system cannot find the path specified. を作成できません");
}

TEST_F(CopyFileToErrorTest, FilesHeldOpenByAnotherCannotBeUsed)
{
    WriteHostFile(Host("src/data"), "source");
    WriteHostFile(Host("dst/data"), "held target");
    const char* sharing = "The process cannot access the file because it is being used by another process.";
    {
        // The block limits the holder's life: its end closes the source, which the second half
        // needs free in order to get as far as the target.
        FileStream holder;
        ASSERT_EQ(holder.Open("E:\\src\\data", FileOpenMode::Read, FileShare::Exclusive), ErrorSuccess);
        EXPECT_EQ(Run("data"), std::string("ファイル \"E:\\src\\data\". ") + sharing + " は開けません");
        EXPECT_EQ(ReadHostFile(Host("dst/data")), "held target") << "no target is created";
    }
    {
        FileStream holder;
        ASSERT_EQ(holder.Open("E:\\dst\\data", FileOpenMode::Read, FileShare::Exclusive), ErrorSuccess);
        EXPECT_EQ(Run("data"), std::string("ファイル \"E:\\dst\\data\". ") + sharing + " を作成できません");
        // The old content shows that the refused create did not truncate the target first.
        EXPECT_EQ(ReadHostFile(Host("dst/data")), "held target");
    }
    // Both files are closed again after a failure: the copy can be repeated.
    EXPECT_EQ(Run("data"), "");
    EXPECT_EQ(ReadHostFile(Host("dst/data")), "source");
}

TEST_F(CopyFileToTest, ACopyOntoItselfKeepsTheFile)
{
    // Source and target are the same file, so a create that truncated it would destroy the only
    // copy. The create has to be refused, and the content is checked as well as the message.
    WriteHostFile(Host("pellarn2/x.dat"), "precious");
    const std::string text =
        RaisedText([] { static_cast<void>(CopyFileTo("E:\\pellarn2\\", "E:\\pellarn2\\", "x.dat")); });
    EXPECT_NE(text.find("を作成できません"), std::string::npos) << text;
    EXPECT_EQ(ReadHostFile(Host("pellarn2/x.dat")), "precious");
}

// Highest resident memory of the process so far; Linux gives ru_maxrss in kilobytes. The mark
// never falls, so a difference of two readings shows only growth beyond the earlier peak.
long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Available memory in bytes as the kernel estimates it; 0 when unknown.
uint64_t AvailableMemory()
{
    std::ifstream info("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    // Reads a name and a number per line, as in "MemAvailable: 8000000 kB". When the file cannot
    // be opened the loop does not run and the result is 0, which makes the caller skip its test.
    while (info >> key >> kilobytes) {
        if (key == "MemAvailable:")
            return kilobytes * 1024;
        // Drops the rest of the line, the unit if there is one, so that the next read starts at a
        // name.
        info.ignore(64, '\n');
    }
    return 0;
}

// On a tmpfs the sparse source costs nothing and the copy runs at memory speed.
TEST(CopyFileToLargeAsRoot, AFileOfTwoGibibytesAndMoreIsCopiedInBoundedMemory)
{
    if (!testing::IsRoot())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // 2^31 + 4096 + 3 is 2147487747: past the signed 32-bit range and not a multiple of 4096, so
    // the copy has to end with a partial block.
    const int64_t size = (int64_t{1} << 31) + 4096 + 3;
    // Three times the size is about 6 GiB, well above what the mount can take up, so that the test
    // does not drive the machine out of memory.
    if (AvailableMemory() < static_cast<uint64_t>(size) * 3)
        GTEST_SKIP() << "not enough memory for a 2 GiB tmpfs";
    // 2200 MiB are 2306867200 bytes, room for one full copy beside the sparse source, but not for
    // two full files.
    testing::TmpfsMount card("2200m");
    ASSERT_TRUE(card.Mounted());
    testing::TestDrives drives('E', card.Path());
    WriteHostFile(card / "src/big", "head");
    fs::resize_file(card / "src/big", static_cast<uintmax_t>(size));
    {
        // Opening for reading as well as writing keeps the content; an output stream opened with
        // out alone would truncate the file to nothing.
        std::ofstream file(card / "src/big", std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(size - 4);
        file << "tail";
    }
    // Taken after the source is prepared, so that only the copy can raise the peak.
    const long peakBefore = PeakResidentKilobytes();

    EXPECT_TRUE(CopyFileTo("E:\\src\\", "E:\\dst\\", "big"));
    // The limit is 512 MiB, a quarter of the file: buffers of any usual size pass, the whole file
    // in memory does not.
    EXPECT_LT(PeakResidentKilobytes() - peakBefore, 512L * 1024) << "the file passed through memory at once";
    EXPECT_EQ(FileSizeOf("E:\\dst\\big"), size);
    std::ifstream copy(card / "dst/big", std::ios::binary);
    // Five zeroed bytes for four characters leave the terminator that EXPECT_STREQ needs, even
    // after a short read.
    char head[5] = {}, tail[5] = {};
    copy.read(head, 4);
    copy.seekg(size - 4);
    copy.read(tail, 4);
    EXPECT_STREQ(head, "head");
    EXPECT_STREQ(tail, "tail");
}

class MoveFileToTest : public testing::CardTest
{
};

TEST_F(MoveFileToTest, AMissingSourceDoesNothing)
{
    MoveFileTo("E:\\", "E:\\backup\\", "pellarn2.nds");
    // No backup folder either: the target's folder must not be made for a source that is not
    // there.
    EXPECT_FALSE(HostExists(Host("backup")));
}

TEST_F(MoveFileToTest, ReplacesTheTargetAndKeepsTheLastWriteTime)
{
    WriteHostFile(Host("pellarn2.nds"), "image");
    const auto oldTime = fs::file_time_type::clock::now() - std::chrono::hours(72);
    fs::last_write_time(Host("pellarn2.nds"), oldTime);
    WriteHostFile(Host("backup/pellarn2.nds"), "an older image");

    MoveFileTo("E:\\", "E:\\backup\\", "pellarn2.nds");
    EXPECT_FALSE(HostExists(Host("pellarn2.nds")));
    EXPECT_EQ(ReadHostFile(Host("backup/pellarn2.nds")), "image");
    // Here the move differs from CopyFileTo, whose target gets the time of the copy.
    EXPECT_EQ(fs::last_write_time(Host("backup/pellarn2.nds")), oldTime);
}

TEST_F(MoveFileToTest, CreatesTheTargetFolder)
{
    WriteHostFile(Host("pellarn2_DirectBoot.nds"), "image");
    MoveFileTo("E:\\", "E:\\pellarn2_backup\\sub\\", "pellarn2_DirectBoot.nds");
    EXPECT_EQ(ReadHostFile(Host("pellarn2_backup/sub/pellarn2_DirectBoot.nds")), "image");
    EXPECT_FALSE(HostExists(Host("pellarn2_DirectBoot.nds")));
}

TEST_F(MoveFileToTest, NeverLosesTheFile)
{
    // A failed copy (a read-only file in the way) leaves the source where it is.
    WriteHostFile(Host("a.nds"), "new");
    WriteHostFile(Host("backup/a.nds"), "old");
    MakeReadOnly(Host("backup/a.nds"));
    // The move swallows the error that CopyFileTo would raise, so a caller learns of a failure
    // only by looking at the files.
    EXPECT_NO_THROW(MoveFileTo("E:\\", "E:\\backup\\", "a.nds"));
    EXPECT_EQ(ReadHostFile(Host("a.nds")), "new");
    EXPECT_EQ(ReadHostFile(Host("backup/a.nds")), "old");

    // A read-only source is copied with its attribute but cannot be deleted: it is in both folders.
    WriteHostFile(Host("b.nds"), "locked");
    MakeReadOnly(Host("b.nds"));
    EXPECT_NO_THROW(MoveFileTo("E:\\", "E:\\backup\\", "b.nds"));
    // The copy comes before the deletion, so a refused deletion leaves one file too many and never
    // one too few.
    EXPECT_EQ(ReadHostFile(Host("b.nds")), "locked");
    EXPECT_EQ(ReadHostFile(Host("backup/b.nds")), "locked");
    EXPECT_EQ(ReadPathAttributes("E:\\backup\\b.nds").Attributes,
              FileAttributeArchive | FileAttributeReadOnly);
}

// Full and write-protected cards: real small tmpfs mounts as drive E:, the source on drive D:.
class CopyFileToMediaAsRoot : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The members, the mount among them, are built before SetUp runs. Root is therefore asked
        // about first, so that a mount refused for lack of rights skips the test instead of
        // failing it.
        if (!testing::IsRoot())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        ASSERT_TRUE(card_.Mounted());
        // 2^20 bytes are 1 MiB, four times the 256 KiB of the card.
        WriteHostFile(source_ / "pellarn2/big.dat", std::string(1 << 20, 'b'));
        WriteHostFile(source_ / "pellarn2/small.dat", "small");
    }
    // Puts the two drives in force. It is not part of SetUp because a test may have to change the
    // card first, as the write-protected one does.
    void UseDrives()
    {
        drives_.emplace(std::map<char, std::string>{{'D', "path=" + source_.Path() + "\n"},
                                                    {'E', "path=" + card_.Path() + "\ntype=removable\n"}});
    }

    testing::TempFolder source_;
    testing::TmpfsMount card_{"256k"};
    // Optional, so that it can be filled late. As the last member it is destroyed first, while the
    // folder and the mount still exist.
    std::optional<testing::TestDrives> drives_;
};

TEST_F(CopyFileToMediaAsRoot, AFullMediumIsReportedBeforeAnyByteIsWritten)
{
    UseDrives();
    const std::string text =
        RaisedText([] { static_cast<void>(CopyFileTo("D:\\", "E:\\", "pellarn2\\big.dat")); });
    EXPECT_EQ(text, "システムエラー。コード：112.\r\nThere is not enough space on the disk.");
    ASSERT_TRUE(HostExists(card_ / "pellarn2/big.dat"));
    // The target is created before the lack of room is noticed and it remains on the card, but
    // with no bytes in it.
    EXPECT_EQ(fs::file_size(card_ / "pellarn2/big.dat"), 0u) << "the target stays empty";

    // The room that the failed copy did not take is still there for a file that fits.
    EXPECT_TRUE(CopyFileTo("D:\\", "E:\\", "pellarn2\\small.dat"));
    EXPECT_EQ(ReadHostFile(card_ / "pellarn2/small.dat"), "small");
}

TEST_F(CopyFileToMediaAsRoot, AWriteProtectedMediumCannotTakeTheTarget)
{
    // The folder has to be made before the remount, since nothing can be created on the card after
    // it.
    fs::create_directories(card_ / "pellarn2");
    ASSERT_TRUE(card_.RemountReadOnly());
    UseDrives();
    const std::string text =
        RaisedText([] { static_cast<void>(CopyFileTo("D:\\", "E:\\", "pellarn2\\small.dat")); });
    EXPECT_EQ(text, "ファイル \"E:\\pellarn2\\small.dat\". The media is write protected. を作成できません");
    EXPECT_FALSE(HostExists(card_ / "pellarn2/small.dat"));
}

} // namespace
} // namespace pellarn
