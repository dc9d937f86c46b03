/*
 * Calls the path functions and FileStream on real files and compares the error codes they return,
 * then checks the disk to see that a refused call changed nothing. Within a test the order of the
 * calls matters, since later ones rest on what earlier ones left, such as a target that has become
 * read-only or a stream that still holds its file. The stream tests pair two or more streams on
 * one file to show how the share modes of both sides decide whether an open succeeds. Where Wine
 * is known to differ from Windows, the test makes the call first and skips only the checks that
 * follow.
 */
#include "platform/errors.h"
#include "platform/file_system.h"
#include "support/windows_files.h"

#include <gtest/gtest.h>

#include <string>

namespace pellarn {
namespace {

using testing::AttributesOf;
using testing::Exists;
using testing::IsWine;
using testing::ReadFileText;
using testing::SetAttributes;
using testing::WriteFileText;

class Win32FileSystemTest : public testing::WindowsFolderTest
{
};

struct AttributeCase
{
    // Serves as the path below the test's folder as well as the label of a failure.
    const char* Name;
    uint32_t Error;
    uint32_t Attributes; // the bits that must be set
};

TEST_F(Win32FileSystemTest, ReadsAttributesOfJapaneseAndMarkedEntries)
{
    WriteFileText(At("ファイル.txt"), "x");
    WriteFileText(At("ro.txt"), "x");
    SetAttributes(At("ro.txt"), FILE_ATTRIBUTE_READONLY);
    testing::MakeFolder(At("隠し"));
    SetAttributes(At("隠し"), FILE_ATTRIBUTE_HIDDEN);
    // A missing last part and a missing folder before it give different codes. The closing
    // backslash on a folder changes nothing.
    const AttributeCase cases[] = {
        {"ファイル.txt", 0, FileAttributeArchive},
        {"ro.txt", 0, FileAttributeReadOnly},
        {"隠し", 0, FileAttributeFolder | FileAttributeHidden},
        {"隠し\\", 0, FileAttributeFolder | FileAttributeHidden},
        {"missing", ErrorFileNotFound, 0},
        {"missing\\x", ErrorPathNotFound, 0},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const AttributesResult result = ReadPathAttributes(At(c.Name));
        EXPECT_EQ(result.Error, c.Error);
        // Only the listed bits are compared, since the file system may set others by itself. In
        // the rows with an error the mask is 0, so this line passes and the error alone counts.
        EXPECT_EQ(result.Attributes & c.Attributes, c.Attributes);
    }
    // A bare drive letter is the drive's root, not the current folder on that drive.
    const std::string drive = folder_.Path().substr(0, 2);
    EXPECT_EQ(ReadPathAttributes(drive).Attributes & FileAttributeFolder, FileAttributeFolder);
    // The byte FF occurs in no valid UTF-8 text, so the path has no wide form. The error is about
    // the name, whether or not there is a drive E:.
    EXPECT_EQ(ReadPathAttributes(std::string("E:\\\xff")).Error, ErrorInvalidName);
}

TEST_F(Win32FileSystemTest, RemovesFilesAndEmptyFoldersButKeepsWhatWindowsKeeps)
{
    WriteFileText(At("a"), "x");
    WriteFileText(At("ro"), "x");
    SetAttributes(At("ro"), FILE_ATTRIBUTE_READONLY);
    testing::MakeFolder(At("full"));
    WriteFileText(At("full\\x"), "x");
    testing::MakeFolder(At("空"));

    EXPECT_EQ(RemoveFile(At("a")), ErrorSuccess);
    EXPECT_FALSE(Exists(At("a")));
    EXPECT_EQ(RemoveFile(At("a")), ErrorFileNotFound);
    EXPECT_EQ(RemoveFile(At("ro")), ErrorAccessDenied);
    EXPECT_TRUE(Exists(At("ro")));
    // A folder gives the same code as a read-only file, so access denied alone does not tell a
    // caller which of the two it met.
    EXPECT_EQ(RemoveFile(At("full")), ErrorAccessDenied);

    EXPECT_EQ(RemoveEmptyFolder(At("full")), ErrorDirNotEmpty);
    EXPECT_TRUE(Exists(At("full\\x")));
    // The opposite mix-up, a file given to the folder function, has a code of its own, and it is
    // reported before the read-only mark matters.
    EXPECT_EQ(RemoveEmptyFolder(At("ro")), ErrorDirectory);
    EXPECT_EQ(RemoveEmptyFolder(At("空\\")), ErrorSuccess);
    EXPECT_FALSE(Exists(At("空")));
}

TEST_F(Win32FileSystemTest, MakesFoldersAndWholePaths)
{
    WriteFileText(At("file"), "x");
    EXPECT_EQ(MakeFolder(At("一")), ErrorSuccess);
    EXPECT_EQ(MakeFolder(At("一")), ErrorAlreadyExists);
    // MakeFolder makes only the last part of a path; the parents are the work of MakeFolderPath.
    EXPECT_EQ(MakeFolder(At("missing\\x")), ErrorPathNotFound);

    EXPECT_EQ(MakeFolderPath(At("一\\二\\三\\")), ErrorSuccess);
    EXPECT_NE(AttributesOf(At("一\\二\\三")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // MakeFolderPath counts a folder that is already there as success, where MakeFolder reports
    // it. The caller asks for the path to exist, not to be new.
    EXPECT_EQ(MakeFolderPath(At("一\\二")), ErrorSuccess);
    // A file in the place of a parent folder is not taken for an existing folder: the call stops
    // there with the code for a name in use.
    EXPECT_EQ(MakeFolderPath(At("file\\x")), ErrorAlreadyExists);
    EXPECT_FALSE(Exists(At("file\\x")));
    // The first three characters are the drive's root, as in "C:\", which can never be created and
    // so has to count as present.
    EXPECT_EQ(MakeFolderPath(folder_.Path().substr(0, 3)), ErrorSuccess);
}

TEST_F(Win32FileSystemTest, RenamesWithoutReplacing)
{
    WriteFileText(At("a"), "a");
    WriteFileText(At("b"), "b");
    testing::MakeFolder(At("古い"));
    WriteFileText(At("古い\\x"), "x");

    // The caller has to clear the target first, since an existing one is never overwritten,
    // whether a file or, as further down, a folder is renamed onto it.
    EXPECT_EQ(RenamePath(At("a"), At("b")), ErrorAlreadyExists);
    EXPECT_EQ(ReadFileText(At("b")), "b");
    EXPECT_EQ(RenamePath(At("古い"), At("新しい")), ErrorSuccess);
    EXPECT_EQ(ReadFileText(At("新しい\\x")), "x");
    EXPECT_EQ(RenamePath(At("新しい"), At("b")), ErrorAlreadyExists);
    EXPECT_EQ(RenamePath(At("missing"), At("c")), ErrorFileNotFound);
}

TEST_F(Win32FileSystemTest, RenamingAFolderThatHoldsAnOpenFile)
{
    testing::MakeFolder(At("held"));
    WriteFileText(At("held\\x"), "x");
    // The handle shares reading but not deletion, and Windows does not rename a folder while a
    // file below it is open.
    HANDLE open = ::CreateFileW(testing::Wide(At("held\\x")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    // The result is kept and judged only after the handle is closed, because both the skip and a
    // failed assertion leave the test at once and would leave the file open.
    const uint32_t result = RenamePath(At("held"), At("moved"));
    ::CloseHandle(open);
    if (IsWine()) {
        GTEST_SKIP() << "Wine renames a folder that holds an open file (result " << result
                     << "); Windows refuses it, which only Windows can show";
    }
    EXPECT_EQ(result, ErrorAccessDenied);
    EXPECT_TRUE(Exists(At("held\\x")));
}

TEST_F(Win32FileSystemTest, WholeFileCopyCarriesReadOnlyAndTimeAndReplaces)
{
    WriteFileText(At("source"), "new bytes");
    FILETIME old{};
    old.dwHighDateTime = 0x01C00000; // a day in 1998
    testing::SetLastWriteTime(At("source"), old);
    SetAttributes(At("source"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // The old content is 20 bytes and the new one 9, so a copy that wrote over it without cutting
    // it off would leave a tail behind.
    WriteFileText(At("target"), "old and longer bytes");

    EXPECT_EQ(CopyWholeFile(At("source"), At("target")), ErrorSuccess);
    EXPECT_EQ(ReadFileText(At("target")), "new bytes");
    // The whole-file copy carries attributes and time along, unlike a copy through two streams,
    // which moves only the bytes.
    EXPECT_NE(AttributesOf(At("target")) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(testing::LastWriteTime(At("target")).dwHighDateTime, old.dwHighDateTime);

    // Now the target is read-only itself.
    EXPECT_EQ(CopyWholeFile(At("source"), At("target")), ErrorAccessDenied);
    EXPECT_EQ(CopyWholeFile(At("missing"), At("other")), ErrorFileNotFound);
    // A failed copy leaves no empty target behind.
    EXPECT_FALSE(Exists(At("other")));
    EXPECT_EQ(CopyWholeFile(At("source"), At("no folder\\x")), ErrorPathNotFound);
}

TEST_F(Win32FileSystemTest, IdentityTellsTheSameFileByAnyPath)
{
    WriteFileText(At("a"), "x");
    WriteFileText(At("b"), "x");
    const IdentityResult a = ReadFileIdentity(At("a"));
    ASSERT_EQ(a.Error, ErrorSuccess);
    // The detour through "." makes the path text differ while the file stays the same, so the
    // identity cannot come from comparing paths.
    EXPECT_EQ(ReadFileIdentity(At(".\\a")).Identity, a.Identity);
    // Both files hold the same single byte, so the identity does not come from the content either.
    EXPECT_FALSE(ReadFileIdentity(At("b")).Identity == a.Identity);
    EXPECT_EQ(ReadFileIdentity(At("missing")).Error, ErrorFileNotFound);
}

class Win32FileStreamTest : public Win32FileSystemTest
{
};

TEST_F(Win32FileStreamTest, CreatesANewFileAndCopiesIntoItInPieces)
{
    // 3 MiB and 17 bytes, 3145745 in all: more than one piece for a buffer of ordinary size, with
    // a last piece that is not full.
    std::string content(3 * (1 << 20) + 17, '\0');
    // The first term alone repeats after 256 bytes. The second shifts the pattern by one for each
    // 4 KiB, so byte 0 is 0 and byte 4096 is 1, and swapped neighbouring blocks show up in the
    // comparison.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 4096);
    WriteFileText(At("ソース.bin"), content);
    // The target starts out longer than the source, so old bytes that survived the creation would
    // be seen at the end.
    WriteFileText(At("コピー.bin"), std::string(5 << 20, 'x'));
    SetAttributes(At("ソース.bin"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM);

    FileStream source, target;
    ASSERT_EQ(source.Open(At("ソース.bin"), FileOpenMode::Read, FileShare::Exclusive), ErrorSuccess);
    ASSERT_EQ(target.Open(At("コピー.bin"), FileOpenMode::CreateReadWrite, FileShare::Exclusive),
              ErrorSuccess);
    int64_t size = 0;
    ASSERT_EQ(target.Size(size), ErrorSuccess);
    EXPECT_EQ(size, 0) << "a created file starts empty";
    ASSERT_EQ(source.Size(size), ErrorSuccess);
    // The full length is set before any byte is copied. It must leave the position at the start,
    // or the copy would land behind 3 MiB of unwritten space.
    ASSERT_EQ(target.SetLength(size), ErrorSuccess);
    int64_t reserved = 0;
    ASSERT_EQ(target.Size(reserved), ErrorSuccess);
    EXPECT_EQ(reserved, size);
    const CopyResult copied = target.CopyFrom(source, size);
    EXPECT_EQ(copied.Error, ErrorSuccess);
    EXPECT_EQ(copied.FailedSide, CopySide::None);
    // Both streams are exclusive, so they have to let go before the helper can open the target to
    // read it.
    source.Close();
    target.Close();
    EXPECT_FALSE(target.IsOpen());
    EXPECT_EQ(ReadFileText(At("コピー.bin")), content);
    // A new file: none of the source's attributes.
    EXPECT_EQ(AttributesOf(At("コピー.bin")) & FILE_ATTRIBUTE_SYSTEM, 0u);
}

TEST_F(Win32FileStreamTest, ACopyFromASourceThatEndsEarlyFailsOnTheSourceSide)
{
    WriteFileText(At("short"), "abc");
    FileStream source, target;
    ASSERT_EQ(source.Open(At("short"), FileOpenMode::Read, FileShare::DenyNone), ErrorSuccess);
    ASSERT_EQ(target.Open(At("out"), FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorSuccess);
    // Ten bytes are asked of a file that has three. Running out is an error and not a shorter
    // success, and the side tells the caller which of the two files to name.
    const CopyResult copied = target.CopyFrom(source, 10);
    EXPECT_EQ(copied.Error, ErrorHandleEof);
    EXPECT_EQ(copied.FailedSide, CopySide::Source);
}

TEST_F(Win32FileStreamTest, ReadsWritesSeeksAndSetsLength)
{
    FileStream file;
    ASSERT_EQ(file.Open(At("f"), FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorSuccess);
    size_t moved = 0;
    ASSERT_EQ(file.Write("hello world", 11, moved), ErrorSuccess);
    EXPECT_EQ(moved, 11u);
    ASSERT_EQ(file.SetLength(5), ErrorSuccess);
    // The position counts from the start of the file. The write left it at 11, beyond the new end,
    // so without the seek there would be nothing to read.
    ASSERT_EQ(file.Seek(1), ErrorSuccess);
    char buffer[16] = {};
    // Sixteen bytes are asked for and four are left of "hello" after position 1. A short read is a
    // success, and the count in "moved" is what tells how much of the buffer is valid.
    ASSERT_EQ(file.Read(buffer, sizeof buffer, moved), ErrorSuccess);
    EXPECT_EQ(std::string(buffer, moved), "ello");
    EXPECT_EQ(file.SetLength(-1), ErrorInvalidParameter);
}

TEST_F(Win32FileStreamTest, OpenRefusals)
{
    WriteFileText(At("ro"), "keep");
    SetAttributes(At("ro"), FILE_ATTRIBUTE_READONLY);
    WriteFileText(At("hidden"), "keep");
    SetAttributes(At("hidden"), FILE_ATTRIBUTE_HIDDEN);
    WriteFileText(At("system"), "keep");
    SetAttributes(At("system"), FILE_ATTRIBUTE_SYSTEM);
    testing::MakeFolder(At("folder"));
    WriteFileText(At("held"), "x");

    struct OpenCase
    {
        const char* Name;
        FileOpenMode Mode;
        uint32_t Error;
    };
    // The same folder appears in both modes because neither may open it. NUL is a device and no
    // file, so it is refused instead of reading as empty or swallowing what is written.
    const OpenCase cases[] = {
        // Wine run as root would replace these three itself; the backend refuses them as Windows does.
        {"ro", FileOpenMode::CreateReadWrite, ErrorAccessDenied},
        {"hidden", FileOpenMode::CreateReadWrite, ErrorAccessDenied},
        {"system", FileOpenMode::CreateReadWrite, ErrorAccessDenied},
        {"folder", FileOpenMode::CreateReadWrite, ErrorAccessDenied},
        {"folder", FileOpenMode::Read, ErrorAccessDenied},
        {"missing", FileOpenMode::Read, ErrorFileNotFound},
        {"no folder\\x", FileOpenMode::CreateReadWrite, ErrorPathNotFound},
        {"NUL", FileOpenMode::Read, ErrorAccessDenied},
        {"NUL", FileOpenMode::CreateReadWrite, ErrorAccessDenied},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FileStream file;
        EXPECT_EQ(file.Open(At(c.Name), c.Mode, FileShare::Exclusive), c.Error);
        // A refused open leaves the stream closed, so the same object can be used for another try,
        // as "second" is below.
        EXPECT_FALSE(file.IsOpen());
    }
    // Creating empties an existing file, so a refusal must come before that happens: the old
    // content has to be there in full.
    for (const char* kept : {"ro", "hidden", "system"})
        EXPECT_EQ(ReadFileText(At(kept)), "keep") << kept;

    // An exclusive open keeps every other opener out; a shared one lets readers in.
    FileStream exclusive, second;
    ASSERT_EQ(exclusive.Open(At("held"), FileOpenMode::Read, FileShare::Exclusive), ErrorSuccess);
    // Sharing needs the consent of both sides. The second opener denies nothing, yet the first
    // one's exclusive mode keeps it out.
    EXPECT_EQ(second.Open(At("held"), FileOpenMode::Read, FileShare::DenyNone), ErrorSharingViolation);
    EXPECT_EQ(second.Open(At("held"), FileOpenMode::CreateReadWrite, FileShare::Exclusive),
              ErrorSharingViolation);
    exclusive.Close();
    FileStream shared;
    ASSERT_EQ(shared.Open(At("held"), FileOpenMode::Read, FileShare::DenyNone), ErrorSuccess);
    EXPECT_EQ(second.Open(At("held"), FileOpenMode::Read, FileShare::DenyNone), ErrorSuccess);
}

TEST_F(Win32FileStreamTest, ReadersThatDenyWritingShareTheFileButKeepWritersOut)
{
    WriteFileText(At("payload"), "content");
    FileStream first, second;
    ASSERT_EQ(first.Open(At("payload"), FileOpenMode::Read, FileShare::DenyWrite), ErrorSuccess);
    // Each reader allows other readers and asks only to read, so the two modes agree.
    EXPECT_EQ(second.Open(At("payload"), FileOpenMode::Read, FileShare::DenyWrite), ErrorSuccess);
    FileStream other;
    // An exclusive open also fails when it comes last: it would shut out the two readers that
    // already hold the file.
    EXPECT_EQ(other.Open(At("payload"), FileOpenMode::Read, FileShare::Exclusive), ErrorSharingViolation);
    // This opener shares everything, but it wants to write, which the readers deny. The content
    // check below shows that the file was not emptied on the way.
    EXPECT_EQ(other.Open(At("payload"), FileOpenMode::CreateReadWrite, FileShare::DenyNone),
              ErrorSharingViolation);
    EXPECT_EQ(ReadFileText(At("payload")), "content");
}

TEST_F(Win32FileStreamTest, ALengthBeyondTheFreeSpaceIsAFullMediumAndKeepsTheLength)
{
    ULARGE_INTEGER available;
    ASSERT_TRUE(::GetDiskFreeSpaceExW(testing::Wide(folder_.Path()).c_str(), &available, nullptr, nullptr));
    FileStream file;
    ASSERT_EQ(file.Open(At("big"), FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorSuccess);
    // One GiB more than is free, so that space given back by other programs during the test does
    // not make the length fit.
    const int64_t beyond = static_cast<int64_t>(available.QuadPart) + (int64_t{1} << 30);
    const uint32_t result = file.SetLength(beyond);
    // Wine is skipped only when it accepted the length; if it refused, the checks below hold for
    // it too.
    if (IsWine() && result == ErrorSuccess) {
        GTEST_SKIP() << "Wine sets the length without taking the space (a sparse file on the host), so a "
                        "full medium shows only at the write; Windows takes the clusters here, which only "
                        "Windows can show";
    }
    EXPECT_EQ(result, ErrorDiskFull);
    // Starts at -1 so that the 0 expected below can only have come from the call.
    int64_t size = -1;
    ASSERT_EQ(file.Size(size), ErrorSuccess);
    EXPECT_EQ(size, 0);
}

TEST_F(Win32FileStreamTest, AReadingStreamKeepsTheSizeItOpenedWith)
{
    WriteFileText(At("growing"), "12345");
    FileStream reader;
    ASSERT_EQ(reader.Open(At("growing"), FileOpenMode::Read, FileShare::DenyNone), ErrorSuccess);
    // The file grows to 10 bytes while the reader is open, which works only because the reader
    // denies nothing.
    WriteFileText(At("growing"), "1234567890");
    int64_t size = 0;
    ASSERT_EQ(reader.Size(size), ErrorSuccess);
    // The size is the one remembered from the open, so a copy sized by it takes 5 bytes even if
    // the file grows meanwhile.
    EXPECT_EQ(size, 5);
    // The stamp, unlike the size, tells what the file is now.
    FileStamp stamp;
    ASSERT_EQ(reader.ReadStamp(stamp), ErrorSuccess);
    EXPECT_EQ(stamp.Size, 10);
    const FILETIME written = testing::LastWriteTime(At("growing"));
    // The stamp holds the two 32-bit halves as one number. The high half is widened before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(stamp.WriteTime,
              static_cast<int64_t>((uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime));
    FILETIME later = written;
    // One step of the high half is about 7 minutes, far more than the coarsest step in which a
    // file system keeps times.
    later.dwHighDateTime += 1;
    testing::SetLastWriteTime(At("growing"), later);
    FileStamp touched;
    ASSERT_EQ(reader.ReadStamp(touched), ErrorSuccess);
    EXPECT_EQ(touched.Size, stamp.Size);
    // The sizes are equal, so only the write time can make the stamps differ. A file rewritten at
    // the same length is noticed this way.
    EXPECT_NE(touched, stamp);
}

TEST_F(Win32FileSystemTest, FlushesTheVolumeOfWrittenFiles)
{
    FileStream file;
    ASSERT_EQ(file.Open(At("f"), FileOpenMode::CreateReadWrite, FileShare::Exclusive), ErrorSuccess);
    size_t written = 0;
    ASSERT_EQ(file.Write("data", 4, written), ErrorSuccess);
    file.Close();
    // Any path on the volume will do, a folder deep inside it or, as in the next line, the bare
    // drive letter.
    EXPECT_EQ(FlushVolume(folder_.Path()), ErrorSuccess);
    EXPECT_EQ(FlushVolume(folder_.Path().substr(0, 2)), ErrorSuccess);
}

} // namespace
} // namespace pellarn
