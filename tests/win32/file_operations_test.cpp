/*
 * Builds small trees in the fixture's folder, runs the deletion, copy, move and size functions on
 * them and then looks at what is left on disk. Copy and move take the folders with a closing
 * backslash and the file name apart. A deletion or copy that Windows refuses raises a text, which
 * RaisedText hands back for comparison, while a missing source raises nothing: the copy returns
 * false and the move does nothing. Attributes and write times are set up before the call because
 * they tell a newly made file from a moved one.
 */
#include "fileops/file_operations.h"
#include "platform/errors.h"
#include "support/raised_text.h"
#include "support/windows_files.h"

#include <gtest/gtest.h>

#include <string>

namespace pellarn {
namespace {

using testing::AttributesOf;
using testing::Exists;
using testing::ReadFileText;
using testing::SetAttributes;
using testing::WriteFileText;

// The file operations of the install run on the Win32 backend, with Windows' own rules for
// read-only, hidden and system entries.
class Win32FileOperationsTest : public testing::WindowsFolderTest
{
};

TEST_F(Win32FileOperationsTest, DeleteFolderTreeRemovesHiddenAndSystemEntries)
{
    testing::MakeFolder(At("古い"));
    testing::MakeFolder(At("古い\\隠し"));
    WriteFileText(At("古い\\隠し\\ファイル"), "x");
    WriteFileText(At("古い\\system.dat"), "x");
    SetAttributes(At("古い\\system.dat"), FILE_ATTRIBUTE_SYSTEM);
    SetAttributes(At("古い\\隠し\\ファイル"), FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(At("古い\\隠し"), FILE_ATTRIBUTE_HIDDEN);
    DeleteFolderTree(At("古い\\"));
    EXPECT_FALSE(Exists(At("古い")));
    // A tree that is already gone is no error, so the deletion can be repeated.
    EXPECT_NO_THROW(DeleteFolderTree(At("古い\\")));
}

TEST_F(Win32FileOperationsTest, AReadOnlyFileTwoLevelsDownStopsTheTreeWithItsFolders)
{
    testing::MakeFolder(At("tree"));
    testing::MakeFolder(At("tree\\a"));
    testing::MakeFolder(At("tree\\a\\b"));
    testing::MakeFolder(At("tree\\a\\b\\sub"));
    WriteFileText(At("tree\\top"), "x");
    WriteFileText(At("tree\\a\\mid"), "x");
    WriteFileText(At("tree\\a\\b\\ro"), "x");
    WriteFileText(At("tree\\a\\b\\other"), "x");
    SetAttributes(At("tree\\a\\b\\ro"), FILE_ATTRIBUTE_READONLY);

    // 145 is Windows' code for a folder that is not empty. The refusal to delete "ro" is not what
    // gets raised: the error comes from removing a folder that still holds something.
    EXPECT_EQ(testing::RaisedText([&] { DeleteFolderTree(At("tree\\")); }), "I/O エラー (145)");
    EXPECT_TRUE(Exists(At("tree\\a\\b\\ro")));
    EXPECT_FALSE(Exists(At("tree\\a\\b\\other")));
    EXPECT_FALSE(Exists(At("tree\\a\\b\\sub")));
    // The failure further down does not spare the files of the folders above: "mid" and "top" are
    // gone although "a" and "tree" have to stay.
    EXPECT_FALSE(Exists(At("tree\\a\\mid")));
    EXPECT_FALSE(Exists(At("tree\\top")));
}

TEST_F(Win32FileOperationsTest, CopyFileToMakesANewFileInNewFolders)
{
    testing::MakeFolder(At("source"));
    WriteFileText(At("source\\データ.bin"), "payload");
    SetAttributes(At("source\\データ.bin"), FILE_ATTRIBUTE_READONLY);
    FILETIME old{};
    old.dwHighDateTime = 0x01C00000;
    testing::SetLastWriteTime(At("source\\データ.bin"), old);

    // Neither "card" nor "pellarn2" exists yet, so the copy has to make both levels.
    EXPECT_TRUE(CopyFileTo(At("source\\"), At("card\\pellarn2\\"), "データ.bin"));
    EXPECT_EQ(ReadFileText(At("card\\pellarn2\\データ.bin")), "payload");
    EXPECT_EQ(AttributesOf(At("card\\pellarn2\\データ.bin")) & FILE_ATTRIBUTE_READONLY, 0u);
    // One step of the high half is 2^32 units of 100 ns, about 7 minutes, so comparing it alone is
    // enough to tell a time of years ago from the time of the copy.
    EXPECT_NE(testing::LastWriteTime(At("card\\pellarn2\\データ.bin")).dwHighDateTime, old.dwHighDateTime);

    // A file without bytes is still made at the target, not passed over.
    WriteFileText(At("source\\empty"), "");
    EXPECT_TRUE(CopyFileTo(At("source\\"), At("card\\"), "empty"));
    EXPECT_EQ(ReadFileText(At("card\\empty")), "");

    // The source is looked for before the target folder is made, so a missing file leaves no empty
    // folder behind.
    EXPECT_FALSE(CopyFileTo(At("source\\"), At("nothing\\"), "missing"));
    EXPECT_FALSE(Exists(At("nothing")));
}

TEST_F(Win32FileOperationsTest, CopyFileToRaisesThePlatformsTexts)
{
    testing::MakeFolder(At("source"));
    WriteFileText(At("source\\f"), "new");
    testing::MakeFolder(At("card"));
    WriteFileText(At("card\\f"), "old");
    SetAttributes(At("card\\f"), FILE_ATTRIBUTE_READONLY);
    const std::string created =
        testing::RaisedText([&] { static_cast<void>(CopyFileTo(At("source\\"), At("card\\"), "f")); });
    // The text names the target here and the source further down, so the path tells which side of
    // the copy failed.
    EXPECT_EQ(created, "ファイル \"" + At("card\\f") + "\". " + SystemErrorMessage(ErrorAccessDenied) +
                           " を作成できません");
    EXPECT_EQ(ReadFileText(At("card\\f")), "old");

    // Share mode 0 refuses any other opener. The target is still read-only, so both sides would
    // fail now, and the text about the source shows that it is opened first.
    HANDLE held = ::CreateFileW(testing::Wide(At("source\\f")).c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string opened =
        testing::RaisedText([&] { static_cast<void>(CopyFileTo(At("source\\"), At("card\\"), "f")); });
    ::CloseHandle(held);
    EXPECT_EQ(opened, "ファイル \"" + At("source\\f") + "\". " + SystemErrorMessage(ErrorSharingViolation) +
                          " は開けません");
}

TEST_F(Win32FileOperationsTest, MoveFileToReplacesAndKeepsTheTime)
{
    testing::MakeFolder(At("root"));
    testing::MakeFolder(At("backup"));
    WriteFileText(At("root\\pellarn2.nds"), "image");
    FILETIME old{};
    old.dwHighDateTime = 0x01C00000;
    testing::SetLastWriteTime(At("root\\pellarn2.nds"), old);
    WriteFileText(At("backup\\pellarn2.nds"), "older image");

    MoveFileTo(At("root\\"), At("backup\\"), "pellarn2.nds");
    EXPECT_FALSE(Exists(At("root\\pellarn2.nds")));
    EXPECT_EQ(ReadFileText(At("backup\\pellarn2.nds")), "image");
    // The moved file brings its own time along, unlike the copy, which gets a new one.
    EXPECT_EQ(testing::LastWriteTime(At("backup\\pellarn2.nds")).dwHighDateTime, old.dwHighDateTime);

    // The first move took the file away, so this one has no source: it raises nothing and makes no
    // folder.
    MoveFileTo(At("root\\"), At("new backup\\"), "pellarn2.nds");
    EXPECT_FALSE(Exists(At("new backup")));
}

TEST_F(Win32FileOperationsTest, FileSizeOfCountsWhatCannotBeOpenedAsZero)
{
    WriteFileText(At("five"), "12345");
    WriteFileText(At("empty"), "");
    testing::MakeFolder(At("folder"));
    // The writer stays open during the query. FileSizeOf has to share writing with it, or its open
    // would be refused and the size would come out as 0 instead of 5.
    HANDLE writer =
        ::CreateFileW(testing::Wide(At("five")).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileSizeOf(At("five")), 5);
    ::CloseHandle(writer);
    // An empty file gives the same 0 as a folder or a missing file, so a caller cannot tell them
    // apart by the size.
    EXPECT_EQ(FileSizeOf(At("empty")), 0);
    EXPECT_EQ(FileSizeOf(At("folder")), 0);
    EXPECT_EQ(FileSizeOf(At("missing")), 0);
}

} // namespace
} // namespace pellarn
