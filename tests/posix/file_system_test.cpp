/*
 * Checks file and folder operations that take Windows-style paths and return Windows error codes
 * while working on a POSIX host. Most tests prepare files through Host(), which gives the host
 * path behind drive E:, call the operation with the "E:\\" path, and then look at the host again.
 * That second look matters as much as the code returned, since a refused operation must leave
 * files and folders as they were. The tests at the end mount a small tmpfs to get a full and a
 * write-protected medium, and are skipped without root.
 */
#include "platform/file_system.h"

#include "platform/errors.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace pellarn {
namespace {

using testing::HostExists;
using testing::MakeReadOnly;
using testing::ReadHostFile;
using testing::WriteHostFile;

class FileSystemTest : public testing::CardTest
{
};

// Attributes is compared only when Error is 0; in the failing cases its value is a filler.
struct AttributeCase
{
    const char* Path;
    uint32_t Error;
    uint32_t Attributes;
};

TEST_F(FileSystemTest, ReadsAttributesOfPaths)
{
    WriteHostFile(Host("f.txt"), "x");
    WriteHostFile(Host("ro.txt"), "x");
    MakeReadOnly(Host("ro.txt"));
    WriteHostFile(Host(".secret/x"), "x");
    // The link's target is hidden but the link is not, since hidden follows from the leading dot
    // of the name asked for. The link is therefore expected as folder and reparse point, without
    // the hidden bit.
    std::filesystem::create_directory_symlink(Host(".secret"), Host("link"));
    // The failing cases tell two errors apart: a last part that is missing gives
    // ErrorFileNotFound, while a way that cannot be walked gives ErrorPathNotFound, be it a file
    // used as a folder or a drive that does not exist.
    const AttributeCase cases[] = {
        {"E:\\", 0, FileAttributeFolder},
        {"E:", 0, FileAttributeFolder},
        {"E:\\f.txt", 0, FileAttributeArchive},
        {"E:\\ro.txt", 0, FileAttributeArchive | FileAttributeReadOnly},
        {"E:\\.secret\\", 0, FileAttributeFolder | FileAttributeHidden},
        {"E:\\link", 0, FileAttributeFolder | FileAttributeReparsePoint},
        {"E:\\missing", ErrorFileNotFound, 0},
        {"E:\\f.txt\\x", ErrorPathNotFound, 0},
        {"Q:\\", ErrorPathNotFound, 0},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.Path);
        AttributesResult result = ReadPathAttributes(c.Path);
        EXPECT_EQ(result.Error, c.Error);
        if (c.Error == 0) {
            EXPECT_EQ(result.Attributes, c.Attributes);
        }
    }
}

TEST(FileSystemDrives, ADriveWithoutAMediumIsNotReady)
{
    // The host folder exists and could be written to, so the refusal can come only from
    // "medium=no". The last check makes sure that nothing was created in it all the same.
    testing::TempFolder reader;
    testing::TestDrives drives({{'F', "path=" + reader.Path() + "\nmedium=no\n"}});
    EXPECT_EQ(ReadPathAttributes("F:\\").Error, ErrorNotReady);
    EXPECT_EQ(MakeFolder("F:\\x"), ErrorNotReady);
    EXPECT_FALSE(HostExists(reader / "x"));
}

TEST_F(FileSystemTest, RemoveFileKeepsReadOnlyFilesAndFolders)
{
    WriteHostFile(Host("a"), "x");
    WriteHostFile(Host("ro"), "x");
    MakeReadOnly(Host("ro"));
    WriteHostFile(Host("folder/target"), "x");
    std::filesystem::create_directory_symlink(Host("folder"), Host("link"));

    EXPECT_EQ(RemoveFile("E:\\a"), ErrorSuccess);
    EXPECT_FALSE(HostExists(Host("a")));
    // On a POSIX host the right to delete a file depends on its folder, not on the file's own
    // mode. A bare unlink() would succeed here, so the read-only state has to be checked first.
    EXPECT_EQ(RemoveFile("E:\\ro"), ErrorAccessDenied);
    EXPECT_TRUE(HostExists(Host("ro")));
    EXPECT_EQ(RemoveFile("E:\\folder"), ErrorAccessDenied);
    EXPECT_EQ(RemoveFile("E:\\a"), ErrorFileNotFound);
    // A link to a folder is removed as a file would be, although the folder itself is refused
    // above. What it points to must survive.
    EXPECT_EQ(RemoveFile("E:\\link"), ErrorSuccess);
    EXPECT_FALSE(HostExists(Host("link")));
    EXPECT_TRUE(HostExists(Host("folder/target")));
}

TEST_F(FileSystemTest, RemoveEmptyFolderRefusesWhatWindowsRefuses)
{
    std::filesystem::create_directories(Host("empty"));
    WriteHostFile(Host("full/x"), "x");
    std::filesystem::create_directories(Host("locked"));
    // Removing an empty folder likewise needs write permission on its parent only, so rmdir()
    // would not refuse this one by itself.
    MakeReadOnly(Host("locked"));
    std::filesystem::create_directory_symlink(Host("full"), Host("link"));

    EXPECT_EQ(RemoveEmptyFolder("E:\\empty\\"), ErrorSuccess);
    EXPECT_FALSE(HostExists(Host("empty")));
    EXPECT_EQ(RemoveEmptyFolder("E:\\full\\"), ErrorDirNotEmpty);
    EXPECT_EQ(RemoveEmptyFolder("E:\\locked"), ErrorAccessDenied);
    EXPECT_EQ(RemoveEmptyFolder("E:\\full\\x"), ErrorDirectory);
    EXPECT_EQ(RemoveEmptyFolder("E:\\gone"), ErrorFileNotFound);
    // The root of a drive is refused on its own account; on the host it is a folder like others,
    // and the test checks that it is still there.
    EXPECT_EQ(RemoveEmptyFolder("E:\\"), ErrorAccessDenied);
    EXPECT_TRUE(HostExists(CardRoot()));
    // The same target gave ErrorDirNotEmpty when named directly. Through the link the call
    // succeeds, because the link alone is removed and the content of "full" is not looked at.
    EXPECT_EQ(RemoveEmptyFolder("E:\\link"), ErrorSuccess);
    EXPECT_FALSE(HostExists(Host("link")));
    EXPECT_TRUE(HostExists(Host("full/x")));
}

TEST_F(FileSystemTest, MakesFoldersOneOrAllTheWay)
{
    EXPECT_EQ(MakeFolder("E:\\one"), ErrorSuccess);
    EXPECT_EQ(MakeFolder("E:\\one"), ErrorAlreadyExists);
    // MakeFolder creates just the last part, so the missing "a" is an error. MakeFolderPath below
    // creates a, b and c in one call and also succeeds when there is nothing left to create.
    EXPECT_EQ(MakeFolder("E:\\a\\b"), ErrorPathNotFound);

    EXPECT_EQ(MakeFolderPath("E:\\a\\b\\c\\"), ErrorSuccess);
    EXPECT_TRUE(std::filesystem::is_directory(Host("a/b/c")));
    EXPECT_EQ(MakeFolderPath("E:\\a\\b"), ErrorSuccess);
    EXPECT_EQ(MakeFolderPath("E:\\"), ErrorSuccess);

    WriteHostFile(Host("file"), "x");
    // A file in the middle of the way stops the call, and must neither be replaced nor emptied.
    EXPECT_EQ(MakeFolderPath("E:\\file\\sub"), ErrorAlreadyExists);
    EXPECT_EQ(ReadHostFile(Host("file")), "x");
}

// The root stands for a mounted card. If a missing root were created, the folders would end up on
// whatever disk holds its parent, and the caller would believe they were on the card.
TEST(FileSystemDrives, AMissingDriveRootIsNeverCreated)
{
    testing::TempFolder parent;
    testing::TestDrives drives('E', parent / "card");
    EXPECT_EQ(MakeFolderPath("E:\\x"), ErrorPathNotFound);
    EXPECT_EQ(MakeFolderPath("E:\\"), ErrorPathNotFound);
    EXPECT_FALSE(HostExists(parent / "card"));
}

TEST_F(FileSystemTest, RenameNeverReplaces)
{
    WriteHostFile(Host("old/x"), "x");
    WriteHostFile(Host("taken"), "t");
    EXPECT_EQ(RenamePath("E:\\old\\", "E:\\backup\\"), ErrorSuccess);
    EXPECT_EQ(ReadHostFile(Host("backup/x")), "x");
    // Here a folder is moved onto a file. The host's rename() alone would answer ENOTDIR, which
    // maps to a path error, so ErrorAlreadyExists shows that the target was looked at first.
    EXPECT_EQ(RenamePath("E:\\backup", "E:\\taken"), ErrorAlreadyExists);
    EXPECT_EQ(ReadHostFile(Host("taken")), "t");
    EXPECT_EQ(RenamePath("E:\\none", "E:\\other"), ErrorFileNotFound);
}

TEST_F(FileSystemTest, WholeFileCopyCarriesAttributesAndTime)
{
    WriteHostFile(Host("src/data"), "new bytes");
    MakeReadOnly(Host("src/data"));
    // Two days back, so that a copy which merely gets the current time cannot pass by chance.
    const auto oldTime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(Host("src/data"), oldTime);
    // The old target has 19 bytes and the source 9. If the copy did not cut the target, ten old
    // bytes would remain behind the new ones.
    WriteHostFile(Host("dst/data"), "old content, longer");

    EXPECT_EQ(CopyWholeFile("E:\\src\\data", "E:\\dst\\data"), ErrorSuccess);
    EXPECT_EQ(ReadHostFile(Host("dst/data")), "new bytes");
    EXPECT_EQ(std::filesystem::last_write_time(Host("dst/data")), oldTime);
    EXPECT_EQ(ReadPathAttributes("E:\\dst\\data").Attributes, FileAttributeArchive | FileAttributeReadOnly);

    EXPECT_EQ(CopyWholeFile("E:\\src\\data", "E:\\dst\\data"), ErrorAccessDenied) << "now read-only";
}

TEST_F(FileSystemTest, WholeFileCopyFailuresLeaveTheTargetAsItWas)
{
    WriteHostFile(Host("src/data"), "source");
    WriteHostFile(Host("src/.dot"), "hidden source");
    WriteHostFile(Host("dst/.data"), "hidden");
    WriteHostFile(Host("dst/.dot"), "hidden target");

    EXPECT_EQ(CopyWholeFile("E:\\src\\data", "E:\\dst\\.data"), ErrorSuccess)
        << "the host cannot store the hidden attribute apart from the name, so it does not refuse";
    EXPECT_EQ(ReadHostFile(Host("dst/.data")), "source");
    EXPECT_EQ(CopyWholeFile("E:\\src\\.dot", "E:\\dst\\.dot"), ErrorSuccess) << "hidden onto hidden";
    EXPECT_EQ(ReadHostFile(Host("dst/.dot")), "hidden source");
    // Source and target are one file here. Opening it as a target would empty it before a byte was
    // read, so the copy has to be refused before that.
    EXPECT_EQ(CopyWholeFile("E:\\src\\data", "E:\\src\\data"), ErrorSharingViolation);
    EXPECT_EQ(ReadHostFile(Host("src/data")), "source");
    EXPECT_EQ(CopyWholeFile("E:\\src\\none", "E:\\dst\\none"), ErrorFileNotFound);
    // The copy does not create the target's folder; that is left to the caller.
    EXPECT_EQ(CopyWholeFile("E:\\src\\data", "E:\\nowhere\\data"), ErrorPathNotFound);
    EXPECT_FALSE(HostExists(Host("nowhere")));
    EXPECT_EQ(CopyWholeFile("E:\\src", "E:\\dst\\src"), ErrorAccessDenied);
}

TEST_F(FileSystemTest, StreamReadsWritesAndSeeks)
{
    FileStream out;
    ASSERT_EQ(out.Open("E:\\f.bin", FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorSuccess);
    size_t done = 0;
    EXPECT_EQ(out.Write("hello world", 11, done), ErrorSuccess);
    EXPECT_EQ(done, 11u);
    // After the write the position is 11, the end of the file. From 6 on there are five bytes
    // left, so a read of 16 gives "world" and done = 5: a short read at the end is a success, and
    // done tells how much of the buffer counts.
    EXPECT_EQ(out.Seek(6), ErrorSuccess);
    char buffer[16] = {};
    EXPECT_EQ(out.Read(buffer, sizeof buffer, done), ErrorSuccess);
    EXPECT_EQ(std::string(buffer, done), "world");
    int64_t size = 0;
    EXPECT_EQ(out.Size(size), ErrorSuccess);
    EXPECT_EQ(size, 11);
    out.Close();

    FileStream again;
    // The same stream mode on a file that already holds 11 bytes: it must open it, not fail
    // because it exists.
    ASSERT_EQ(again.Open("E:\\f.bin", FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorSuccess);
    EXPECT_EQ(again.Size(size), ErrorSuccess);
    EXPECT_EQ(size, 0) << "a create empties the file";
}

TEST_F(FileSystemTest, SetLengthTakesTheSpaceOnTheMedium)
{
    FileStream file;
    ASSERT_EQ(file.Open("E:\\big", FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorSuccess);
    constexpr int64_t length = 3 << 20;
    EXPECT_EQ(file.SetLength(length), ErrorSuccess);
    struct stat st;
    ASSERT_EQ(stat(Host("big").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, length);
    // st_blocks counts units of 512 bytes, so 3 MiB need at least 6144 of them. A plain
    // ftruncate() would give the right st_size with hardly any blocks, and a lack of space would
    // show only at a later write.
    EXPECT_GE(static_cast<int64_t>(st.st_blocks) * 512, length) << "the blocks are allocated, not a hole";
    EXPECT_EQ(file.SetLength(10), ErrorSuccess);
    int64_t size = 0;
    EXPECT_EQ(file.Size(size), ErrorSuccess);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(file.SetLength(-1), ErrorInvalidParameter);
}

struct OpenCase
{
    const char* Path;
    FileOpenMode Mode;
    uint32_t Error;
};

TEST_F(FileSystemTest, OpenRefusesWhatWindowsRefuses)
{
    WriteHostFile(Host("ro"), "keep");
    MakeReadOnly(Host("ro"));
    // Opening a FIFO for reading normally blocks until a writer comes. Code that opened it without
    // care would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0666), 0);
    std::filesystem::create_directories(Host("folder"));
    const OpenCase cases[] = {
        {"E:\\ro", FileOpenMode::CreateReadWrite, ErrorAccessDenied},
        {"E:\\fifo", FileOpenMode::CreateReadWrite, ErrorAccessDenied},
        {"E:\\fifo", FileOpenMode::Read, ErrorAccessDenied},
        {"E:\\folder", FileOpenMode::CreateReadWrite, ErrorAccessDenied},
        {"E:\\missing\\x", FileOpenMode::CreateReadWrite, ErrorPathNotFound},
        {"Q:\\x", FileOpenMode::CreateReadWrite, ErrorPathNotFound},
        {"E:\\folder", FileOpenMode::Read, ErrorAccessDenied},
        {"E:\\missing", FileOpenMode::Read, ErrorFileNotFound},
        {"E:\\ro", FileOpenMode::Read, ErrorSuccess},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.Path);
        // A new stream for each case, so that IsOpen() speaks of this open and not of an earlier
        // one.
        FileStream file;
        EXPECT_EQ(file.Open(c.Path, c.Mode, FileShare::Exclusive), c.Error);
        EXPECT_EQ(file.IsOpen(), c.Error == ErrorSuccess);
    }
    // The refused create at the top of the table must not have emptied the file.
    EXPECT_EQ(ReadHostFile(Host("ro")), "keep");
}

TEST_F(FileSystemTest, AnExclusiveOpenKeepsOtherExclusiveOpenersOut)
{
    WriteHostFile(Host("held"), "content");
    FileStream holder;
    ASSERT_EQ(holder.Open("E:\\held", FileOpenMode::Read, FileShare::Exclusive), ErrorSuccess);

    FileStream second;
    // Both streams are in one process. A lock that belongs to the process, such as the classic
    // fcntl() record lock, would let the second one in.
    EXPECT_EQ(second.Open("E:\\held", FileOpenMode::Read, FileShare::Exclusive), ErrorSharingViolation);
    // The lock has to be held before the file is emptied. With O_TRUNC in the open itself the
    // content would be lost although the call is refused.
    EXPECT_EQ(second.Open("E:\\held", FileOpenMode::CreateReadWrite, FileShare::Exclusive),
              ErrorSharingViolation);
    EXPECT_EQ(ReadHostFile(Host("held")), "content") << "a refused create empties nothing";
    EXPECT_EQ(second.Open("E:\\held", FileOpenMode::Read, FileShare::DenyNone), ErrorSuccess);

    // The second stream stays open with DenyNone. It got in beside an exclusive holder, and it
    // does not keep a new exclusive one out either.
    holder.Close();
    FileStream third;
    EXPECT_EQ(third.Open("E:\\held", FileOpenMode::Read, FileShare::Exclusive), ErrorSuccess);
}

TEST_F(FileSystemTest, ReadersThatDenyWritingShareTheFileButKeepExclusiveOpenersOut)
{
    WriteHostFile(Host("payload"), "content");
    FileStream first, second;
    ASSERT_EQ(first.Open("E:\\payload", FileOpenMode::Read, FileShare::DenyWrite), ErrorSuccess);
    EXPECT_EQ(second.Open("E:\\payload", FileOpenMode::Read, FileShare::DenyWrite), ErrorSuccess);

    FileStream exclusive;
    EXPECT_EQ(exclusive.Open("E:\\payload", FileOpenMode::Read, FileShare::Exclusive), ErrorSharingViolation);
    EXPECT_EQ(exclusive.Open("E:\\payload", FileOpenMode::CreateReadWrite, FileShare::Exclusive),
              ErrorSharingViolation);
    EXPECT_EQ(ReadHostFile(Host("payload")), "content");

    // Both readers have to go before an exclusive open can succeed, for each of them holds its own
    // share. The last check is the reverse case: an exclusive holder keeps such a reader out.
    first.Close();
    second.Close();
    ASSERT_EQ(exclusive.Open("E:\\payload", FileOpenMode::Read, FileShare::Exclusive), ErrorSuccess);
    EXPECT_EQ(second.Open("E:\\payload", FileOpenMode::Read, FileShare::DenyWrite), ErrorSharingViolation);
}

// A full and a write-protected medium: a real small tmpfs.
TEST(FileSystemMediaAsRoot, AFullMediumIsReportedWhenTheLengthIsSet)
{
    if (!testing::IsRoot())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    testing::TmpfsMount medium("64k");
    ASSERT_TRUE(medium.Mounted());
    testing::TestDrives drives('E', medium.Path());

    FileStream file;
    ASSERT_EQ(file.Open("E:\\big", FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorSuccess);
    // One MiB is sixteen times the 64 KiB of the medium. The refused call must also leave the
    // length at 0, without a part of the space taken.
    EXPECT_EQ(file.SetLength(1 << 20), ErrorDiskFull);
    int64_t size = -1;
    EXPECT_EQ(file.Size(size), ErrorSuccess);
    EXPECT_EQ(size, 0);
    size_t done = 0;
    std::string block(1 << 20, 'x');
    // A write may store some of the block before the space runs out, so done is only required to
    // be less than the whole.
    EXPECT_EQ(file.Write(block.data(), block.size(), done), ErrorDiskFull);
    EXPECT_LT(done, block.size());
}

TEST(FileSystemMediaAsRoot, AWriteProtectedMediumRefusesEveryChange)
{
    if (!testing::IsRoot())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    testing::TmpfsMount medium("1m");
    ASSERT_TRUE(medium.Mounted());
    // The content has to be in place before the remount, after which the test could not write it
    // either.
    WriteHostFile(medium / "file", "x");
    std::filesystem::create_directories(medium / "empty");
    ASSERT_TRUE(medium.RemountReadOnly());
    testing::TestDrives drives('E', medium.Path());

    FileStream file;
    // Root passes permission checks, but a read-only mount refuses root as well, so these cases
    // show the medium's own refusal and not a matter of rights. It must appear as
    // ErrorWriteProtect, not as ErrorAccessDenied.
    EXPECT_EQ(file.Open("E:\\new", FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorWriteProtect);
    EXPECT_EQ(file.Open("E:\\file", FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorWriteProtect);
    EXPECT_EQ(MakeFolder("E:\\dir"), ErrorWriteProtect);
    EXPECT_EQ(MakeFolderPath("E:\\dir\\sub"), ErrorWriteProtect);
    EXPECT_EQ(MakeFolderPath("E:\\empty"), ErrorSuccess) << "an existing folder needs no change";
    EXPECT_EQ(RemoveFile("E:\\file"), ErrorWriteProtect);
    EXPECT_EQ(RemoveEmptyFolder("E:\\empty"), ErrorWriteProtect);
    // Reading still works, and the stream can be used again after two opens that failed.
    EXPECT_EQ(file.Open("E:\\file", FileOpenMode::Read, FileShare::Exclusive), ErrorSuccess);
}

} // namespace
} // namespace pellarn
