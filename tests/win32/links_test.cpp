/*
 * Checks that the file and folder functions do not act through a symbolic link and that a link can
 * be removed without harm to its target. Both tests start from a folder "card" with one link to a
 * folder and one to a file, which lead into the folder "outside". The file "victim" there serves
 * as the witness, looked at again after the attempts.
 */
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/open_folder.h"
#include "support/windows_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellarn {
namespace {

using testing::AttributesOf;
using testing::Exists;
using testing::ReadFileText;
using testing::WriteFileText;

// A card folder holding a link to a folder outside it and a link to a file outside it.
class Win32LinksTest : public testing::WindowsFolderTest
{
  protected:
    void SetUp() override
    {
        // The targets exist before the links do, so a refusal in the tests cannot come from a link
        // that leads nowhere.
        testing::MakeFolder(folder_ / "outside");
        WriteFileText(folder_ / "outside\\victim", "keep");
        testing::MakeFolder(folder_ / "card");
        // With this flag Windows lets a process without administrator rights make links when
        // developer mode is on.
        constexpr DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        ::CreateSymbolicLinkW(testing::Wide(Card("folder link")).c_str(),
                              testing::Wide(folder_ / "outside").c_str(),
                              SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged);
        ::CreateSymbolicLinkW(testing::Wide(Card("file link")).c_str(),
                              testing::Wide(folder_ / "outside\\victim").c_str(), unprivileged);
        const DWORD made = AttributesOf(Card("folder link")) & AttributesOf(Card("file link"));
        if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            // A skip raised in SetUp also keeps the test's body from running.
            GTEST_SKIP() << "no symbolic link could be made here (Wine's CreateSymbolicLinkW makes none, and "
                            "Windows makes them only for an administrator or in developer mode); only a "
                            "system that has them can show that nothing follows one";
        }
    }

    std::string Card(std::string_view name) const { return folder_ / "card\\" + std::string(name); }

    void ExpectOutsideUntouched() const
    {
        // The text shows whether the file was removed, moved away or overwritten; the next check
        // shows whether anything was created beside it.
        EXPECT_EQ(ReadFileText(folder_ / "outside\\victim"), "keep");
        EXPECT_FALSE(Exists(folder_ / "outside\\new"));
    }
};

TEST_F(Win32LinksTest, NothingIsCreatedOrRemovedThroughALink)
{
    // In these calls the link is a folder in the middle of the path. Followed, it would let them
    // create "outside\new" or take "victim" away.
    EXPECT_EQ(MakeFolder(Card("folder link\\new")), ErrorPathNotFound);
    EXPECT_EQ(MakeFolderPath(Card("folder link\\new\\deeper")), ErrorPathNotFound);
    EXPECT_EQ(RemoveFile(Card("folder link\\victim")), ErrorPathNotFound);
    EXPECT_EQ(RenamePath(Card("folder link\\victim"), Card("taken")), ErrorPathNotFound);
    // Here the link is the last part of the source path, and even reading through it is refused.
    EXPECT_EQ(CopyWholeFile(Card("file link"), Card("copy")), ErrorPathNotFound);
    FileStream stream;
    EXPECT_EQ(stream.Open(Card("folder link\\new"), FileOpenMode::CreateReadWrite, FileShare::Exclusive),
              ErrorPathNotFound);
    ExpectOutsideUntouched();

    // A file created where a link stands replaces the link, not its target.
    ASSERT_EQ(stream.Open(Card("file link"), FileOpenMode::CreateReadWrite, FileShare::Exclusive),
              ErrorSuccess);
    stream.Close();
    // A missing file would give INVALID_FILE_ATTRIBUTES, which has every bit set, so this check
    // also proves that the new file is there.
    EXPECT_EQ(AttributesOf(Card("file link")) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    ExpectOutsideUntouched();
}

TEST_F(Win32LinksTest, ALinkIsRemovedItselfAndNeverOpenedAsAFolder)
{
    OpenFolder card;
    ASSERT_EQ(card.Open(folder_ / "card\\"), ErrorSuccess);
    std::vector<FolderEntry> entries;
    ASSERT_EQ(card.ReadEntries(entries), ErrorSuccess);
    // Even the link to a folder is listed as no folder, so a caller that walks down by this flag
    // does not enter it.
    for (const FolderEntry& entry : entries)
        EXPECT_FALSE(entry.IsFolder) << entry.Name;
    OpenFolder through;
    EXPECT_EQ(card.OpenSubFolder("folder link", through), ErrorPathNotFound);
    // Removal agrees with the listing: as a folder the link is refused, as a file it goes.
    EXPECT_EQ(card.RemoveFolderEntry("folder link"), ErrorDirectory);
    EXPECT_EQ(card.RemoveFileEntry("folder link"), ErrorSuccess);
    EXPECT_EQ(RemoveFile(Card("file link")), ErrorSuccess);
    EXPECT_FALSE(Exists(Card("folder link")));
    EXPECT_FALSE(Exists(Card("file link")));
    ExpectOutsideUntouched();
    OpenFolder linked;
    EXPECT_EQ(linked.Open(Card("folder link")), ErrorPathNotFound);
}

} // namespace
} // namespace pellarn
