/*
 * Checks the two folder helpers, FolderExists and EnsureFolder, on a temporary card seen as drive
 * E:. EnsureFolder makes a whole chain of folders but keeps silent when it cannot, so a caller
 * that needs the folder has to ask FolderExists or meet the error in its next step. Only an empty
 * path raises an error here.
 */
#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pellarn {
namespace {

using testing::HostExists;
using testing::ReadHostFile;
using testing::WriteHostFile;

namespace fs = std::filesystem;

class FoldersTest : public testing::CardTest
{
};

TEST_F(FoldersTest, FolderExistsOnlyForFolders)
{
    WriteHostFile(Host("pellarn2/version.dat"), "1234");
    // The final backslash and the case of the drive letter make no difference, and a bare "E:"
    // counts as the root. A file is not a folder, even though its path exists.
    const std::pair<const char*, bool> cases[] = {
        {"E:\\pellarn2\\", true},
        {"E:\\pellarn2", true},
        {"E:\\", true},
        {"E:", true},
        {"e:\\pellarn2", true},
        {"E:\\pellarn2\\version.dat", false},
        {"E:\\missing\\", false},
        {"Q:\\", false},
        {"", false},
    };
    for (const auto& [path, exists] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FolderExists(path), exists);
    }
}

TEST_F(FoldersTest, EnsureFolderCreatesEveryMissingFolder)
{
    // Both forms are tried, with and without the final backslash; the last name must become a
    // folder in each.
    EnsureFolder("E:\\pellarn2\\plugin\\midi\\");
    EXPECT_TRUE(fs::is_directory(Host("pellarn2/plugin/midi")));
    EnsureFolder("E:\\pellarn2\\launch");
    EXPECT_TRUE(fs::is_directory(Host("pellarn2/launch")));

    WriteHostFile(Host("pellarn2/plugin/keep.txt"), "k");
    EnsureFolder("E:\\pellarn2\\plugin\\");
    EXPECT_EQ(ReadHostFile(Host("pellarn2/plugin/keep.txt")), "k") << "an existing folder stays as it is";
}

TEST_F(FoldersTest, EnsureFolderLeavesADrivesRootAlone)
{
    for (const char* root : {"E:\\", "E:"})
        EXPECT_NO_THROW(EnsureFolder(root));
    // Nothing may appear on the card, such as a folder named after the drive.
    EXPECT_TRUE(fs::is_empty(CardRoot()));
}

TEST_F(FoldersTest, AFolderThatCannotBeCreatedPassesUnnoticed)
{
    // A file takes the name that the folder above extlink needs. It must neither be replaced nor
    // cause an error.
    WriteHostFile(Host("pellarn2"), "a file in the way");
    EXPECT_NO_THROW(EnsureFolder("E:\\pellarn2\\extlink\\"));
    EXPECT_EQ(ReadHostFile(Host("pellarn2")), "a file in the way");
    EXPECT_NO_THROW(EnsureFolder("Q:\\pellarn2\\"));
}

TEST_F(FoldersTest, AnEmptyPathIsAnError)
{
    try {
        EnsureFolder("");
        FAIL() << "no error raised";
    } catch (const RaisedError& error) {
        EXPECT_STREQ(error.what(), "ディレクトリを作成できません");
    }
}

} // namespace
} // namespace pellarn
