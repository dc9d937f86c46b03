/*
 * Checks that DeleteFolderTree removes a whole folder with all it holds, and what remains when it
 * cannot. Tests build a tree through host paths, delete it by its drive path and compare the
 * complete remaining tree, so that a wrong deletion outside the folder shows as well. A missing
 * folder is silent, while a folder that cannot be removed stops the work with an InOutError
 * carrying the system's code. What is left then depends on the order in which the host lists
 * folders, so that test reads the order before it deletes.
 */
#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

namespace pellarn {
namespace {

using testing::HostExists;
using testing::WriteHostFile;

namespace fs = std::filesystem;

// Every path below the card's root, relative to it, folders with a final "/".
std::set<std::string> TreeOf(const std::string& root)
{
    std::set<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(item.path(), root).string();
        // is_directory() follows links, so without the second test a link to a folder would be
        // marked as a folder.
        if (item.is_directory() && !item.is_symlink())
            relative += "/";
        paths.insert(relative);
    }
    return paths;
}

// The sub-folder names of a host folder in the order that the host hands them out.
std::vector<std::string> FoldersInHostOrder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.is_directory())
            names.push_back(item.path().filename().string());
    return names;
}

class DeleteFolderTreeTest : public testing::CardTest
{
};

TEST_F(DeleteFolderTreeTest, AMissingFolderIsNoError)
{
    // Deleting what is not there succeeds, for a missing folder as well as for a missing drive, so
    // callers need not ask first.
    EXPECT_NO_THROW(DeleteFolderTree("E:\\pellarn2\\"));
    EXPECT_NO_THROW(DeleteFolderTree("Q:\\pellarn2\\"));
}

TEST_F(DeleteFolderTreeTest, RemovesAnEmptyFolder)
{
    fs::create_directories(Host("pellarn2"));
    DeleteFolderTree("E:\\pellarn2\\");
    EXPECT_FALSE(HostExists(Host("pellarn2")));
}

TEST_F(DeleteFolderTreeTest, RemovesHiddenFilesAndHiddenFoldersToo)
{
    WriteHostFile(Host("pellarn2/.hidden"), "h");
    WriteHostFile(Host("pellarn2/plain.dat"), "p");
    // Hidden at each level, folder and file: a search that left out hidden entries would keep .x,
    // and then none of the folders above it could be removed.
    WriteHostFile(Host("pellarn2/.cache/deep/.x"), "x");
    WriteHostFile(Host("pellarn2/plugin/a.dll"), "a");
    fs::create_directories(Host("pellarn2/plugin/empty"));
    // Stands beside the folder to show that the deletion does not go beyond it.
    WriteHostFile(Host("keep.txt"), "k");
    DeleteFolderTree("E:\\pellarn2\\");
    EXPECT_EQ(TreeOf(CardRoot()), std::set<std::string>{"keep.txt"});
}

TEST_F(DeleteFolderTreeTest, RemovesLinksAndNeverWhatTheyPointTo)
{
    WriteHostFile(Host("elsewhere/precious.txt"), "p");
    WriteHostFile(Host("pellarn2/sub/x"), "x");
    // Four kinds of link: to a folder, to a file, to nothing, and in place of the very folder that
    // is to be deleted. Descending through a folder link would empty elsewhere, and skipping the
    // dangling one would leave pellarn2 not empty.
    fs::create_directory_symlink(Host("elsewhere"), Host("pellarn2/sub/folderlink"));
    fs::create_symlink(Host("elsewhere/precious.txt"), Host("pellarn2/filelink"));
    fs::create_symlink(Host("nothing"), Host("pellarn2/dangling"));
    fs::create_directory_symlink(Host("elsewhere"), Host("toplink"));

    DeleteFolderTree("E:\\pellarn2\\");
    DeleteFolderTree("E:\\toplink\\");
    EXPECT_EQ(TreeOf(CardRoot()), (std::set<std::string>{"elsewhere/", "elsewhere/precious.txt"}));
}

// Host names may hold a "\": such entries cannot be named, so they stay, and nothing outside the tree
// is touched through them.
TEST_F(DeleteFolderTreeTest, ANameHoldingABackslashIsRemovedAndNeverReachesOutsideTheTree)
{
    WriteHostFile(Host("keep.txt"), "k");
    // On the host this is one file name, "..\keep.txt". Joined to the folder as a drive path it
    // would read E:\pellarn2\..\keep.txt, which is the file beside the folder; hence the check of
    // that file's content at the end.
    WriteHostFile(Host("pellarn2/..\\keep.txt"), "x");
    WriteHostFile(Host("pellarn2/..\\../inner.txt"), "x");
    WriteHostFile(Host("pellarn2/plain.dat"), "p");

    DeleteFolderTree("E:\\pellarn2\\");
    EXPECT_EQ(TreeOf(CardRoot()), (std::set<std::string>{"keep.txt"}));
    EXPECT_EQ(testing::ReadHostFile(Host("keep.txt")), "k");
}

// One read-only file two levels down: the deletion stops at the first folder it cannot remove.
TEST_F(DeleteFolderTreeTest, AReadOnlyFileTwoLevelsDownKeepsItsWayAndStopsTheRest)
{
    // The locked file lies in way/holder, with several folders around each of these two. Wherever
    // the host places them in its order, there are likely to be folders both before and after
    // them.
    const std::vector<std::string> topFolders = {"s1", "s2", "way", "s3", "s4", "s5"};
    const std::vector<std::string> midFolders = {"m1", "m2", "holder", "m3", "m4"};
    WriteHostFile(Host("t/top.txt"), "x");
    for (const std::string& name : topFolders)
        if (name != "way")
            WriteHostFile(Host("t/" + name + "/f.txt"), "x");
    WriteHostFile(Host("t/way/mid.txt"), "x");
    for (const std::string& name : midFolders)
        if (name != "holder")
            WriteHostFile(Host("t/way/" + name + "/f.txt"), "x");
    WriteHostFile(Host("t/way/holder/locked.txt"), "x");
    testing::MakeReadOnly(Host("t/way/holder/locked.txt"));
    WriteHostFile(Host("t/way/holder/other.txt"), "x");
    WriteHostFile(Host("t/way/holder/own/f.txt"), "x");

    // The folders that the searches return after the one on the way stay untouched.
    std::set<std::string> expected = {"t/", "t/way/", "t/way/holder/", "t/way/holder/locked.txt"};
    // Adds the folders listed after the one on the way, each with its file. If the host lists s2,
    // way, s1, then s2 is gone by the time of the error and t/s1/ with t/s1/f.txt is expected to
    // stay.
    auto keepAfter = [&](const std::string& folder, const std::string& way) {
        bool after = false;
        for (const std::string& name : FoldersInHostOrder(Host(folder))) {
            if (after) {
                expected.insert(folder + "/" + name + "/");
                expected.insert(folder + "/" + name + "/f.txt");
            }
            // Set after the test above, so that the folder on the way is not added itself; it is
            // in the set already and holds no f.txt of its own.
            after = after || name == way;
        }
    };
    keepAfter("t", "way");
    keepAfter("t/way", "holder");

    try {
        DeleteFolderTree("E:\\t\\");
        FAIL() << "no error raised";
    } catch (const InOutError& error) {
        // The error comes from removing holder, which is not empty, and not from the refused
        // deletion of locked.txt.
        EXPECT_EQ(error.Code(), ErrorDirNotEmpty);
        EXPECT_STREQ(error.what(), "I/O エラー (145)");
    }
    EXPECT_EQ(TreeOf(CardRoot()), expected);
}

TEST(DeleteFolderTreeAsRoot, AWriteProtectedMediumRaisesTheRemovalsCode)
{
    if (!testing::IsRoot())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    testing::TmpfsMount medium("1m");
    ASSERT_TRUE(medium.Mounted());
    // Built while the medium can still be written; the remount then turns each removal into an
    // error.
    fs::create_directories(medium / "pellarn2/empty");
    ASSERT_TRUE(medium.RemountReadOnly());
    testing::TestDrives drives('E', medium.Path());

    try {
        DeleteFolderTree("E:\\pellarn2\\");
        FAIL() << "no error raised";
    } catch (const InOutError& error) {
        // The code is 19, the write protection itself, and not 145: the empty folder has nothing
        // in it that could make its parent the first to fail.
        EXPECT_STREQ(error.what(), "I/O エラー (19)");
    }
    EXPECT_TRUE(HostExists(medium / "pellarn2/empty"));
}

} // namespace
} // namespace pellarn
