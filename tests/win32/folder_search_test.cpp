/*
 * Checks, on real files, what a wildcard search and an opened folder report about their entries.
 * The fixture builds the same seven entries for each test, and its Search helper gathers a whole
 * search into a map, so the expected lists follow the byte order of the UTF-8 names and not the
 * order of the file system. The open-folder test starts from the same entries and removes them
 * step by step, so its later checks depend on the earlier removals.
 */
#include "platform/errors.h"
#include "platform/folder_search.h"
#include "platform/open_folder.h"
#include "support/windows_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace pellarn {
namespace {

using testing::Exists;
using testing::SetAttributes;
using testing::WriteFileText;

// A folder with one entry of each kind that the attribute sets tell apart.
class Win32FolderSearchTest : public testing::WindowsFolderTest
{
  protected:
    void SetUp() override
    {
        // These five bytes are the size that the attribute and size test expects.
        WriteFileText(At("普通.txt"), "12345");
        WriteFileText(At("noext"), "");
        WriteFileText(At("隠し.dat"), "x");
        SetAttributes(At("隠し.dat"), FILE_ATTRIBUTE_HIDDEN);
        WriteFileText(At("sys.dat"), "x");
        SetAttributes(At("sys.dat"), FILE_ATTRIBUTE_SYSTEM);
        WriteFileText(At("ro.dat"), "x");
        // The attribute has to come after the text, because Windows refuses to open a read-only
        // file for writing.
        SetAttributes(At("ro.dat"), FILE_ATTRIBUTE_READONLY);
        testing::MakeFolder(At("フォルダ"));
        testing::MakeFolder(At("hidden folder"));
        SetAttributes(At("hidden folder"), FILE_ATTRIBUTE_HIDDEN);
    }

    // Every entry of one search, by name.
    std::map<std::string, SearchEntry> Search(const std::string& pattern, uint32_t set)
    {
        // FindFirst both starts the search and delivers the first match, so it stands in the
        // loop's start and FindNext only in its step. Any result but success ends the loop, so a
        // failed search gives an empty map just as one without matches does.
        std::map<std::string, SearchEntry> found;
        FolderSearch search;
        SearchEntry entry;
        for (uint32_t result = search.FindFirst(pattern, set, entry); result == ErrorSuccess;
             result = search.FindNext(entry))
            found[entry.Name] = entry;
        return found;
    }

    static std::vector<std::string> Names(const std::map<std::string, SearchEntry>& entries)
    {
        // The map hands out its keys sorted by bytes: ASCII names first, then "フォルダ" (E3...),
        // "普通.txt" (E6...) and "隠し.dat" (E9...).
        std::vector<std::string> names;
        for (const auto& [name, entry] : entries)
            names.push_back(name);
        return names;
    }
};

TEST_F(Win32FolderSearchTest, AttributeSetsChooseTheEntries)
{
    using Names = std::vector<std::string>;
    // The local alias hides the fixture's function of the same name, hence this->. SearchFiles
    // admits hidden and system files but no folder.
    EXPECT_EQ(this->Names(Search(At("*.*"), SearchFiles)),
              (Names{"noext", "ro.dat", "sys.dat", "普通.txt", "隠し.dat"}));
    EXPECT_EQ(this->Names(Search(At("*.*"), SearchFilesAndFolders)),
              (Names{".", "..", "hidden folder", "noext", "ro.dat", "sys.dat", "フォルダ", "普通.txt",
                     "隠し.dat"}));
    // An empty set still yields plain and read-only files; hidden files, system files and folders
    // each need their bit in the set.
    EXPECT_EQ(this->Names(Search(At("*.*"), 0)), (Names{"noext", "ro.dat", "普通.txt"}));
    // The hidden bit adds "隠し.dat" to the plain matches, while "sys.dat" stays out because its own
    // bit is not in the set.
    EXPECT_EQ(this->Names(Search(At("*.dat"), FileAttributeHidden)), (Names{"ro.dat", "隠し.dat"}));
}

TEST_F(Win32FolderSearchTest, EntriesCarryTheirAttributesAndSizes)
{
    const std::map<std::string, SearchEntry> entries = Search(At("*"), SearchEverything);
    EXPECT_EQ(entries.at("普通.txt").Size, 5);
    EXPECT_NE(entries.at("隠し.dat").Attributes & FileAttributeHidden, 0u);
    EXPECT_NE(entries.at("sys.dat").Attributes & FileAttributeSystem, 0u);
    EXPECT_NE(entries.at("ro.dat").Attributes & FileAttributeReadOnly, 0u);
    EXPECT_NE(entries.at("フォルダ").Attributes & FileAttributeFolder, 0u);
    EXPECT_EQ(entries.at("フォルダ").Size, 0);
}

TEST_F(Win32FolderSearchTest, ResultsOfSearchesThatFindNothing)
{
    FolderSearch search;
    SearchEntry entry;
    // A first search without a match and a continued one answer with different codes, and a
    // missing folder with a third.
    EXPECT_EQ(search.FindFirst(At("*.none"), SearchEverything, entry), ErrorFileNotFound);
    EXPECT_EQ(search.FindNext(entry), ErrorNoMoreFiles);
    // Only a hidden entry matches, and the set does not admit it.
    EXPECT_EQ(search.FindFirst(At("隠し.dat"), SearchFilesAndFolders & ~FileAttributeHidden, entry),
              ErrorFileNotFound);
    EXPECT_EQ(search.FindFirst(At("missing\\*.*"), SearchEverything, entry), ErrorPathNotFound);

    // The same object starts afresh after the failed searches above. An exact name matches once,
    // so the next step is already the end.
    ASSERT_EQ(search.FindFirst(At("普通.txt"), SearchFiles, entry), ErrorSuccess);
    EXPECT_EQ(entry.Name, "普通.txt");
    EXPECT_EQ(search.FindNext(entry), ErrorNoMoreFiles);
}

TEST_F(Win32FolderSearchTest, ADrivesRootHasNoDotEntries)
{
    // The first three characters of the path are its drive's root, so "C:\Temp\x" gives the
    // pattern "C:\*.*".
    const std::map<std::string, SearchEntry> entries =
        Search(folder_.Path().substr(0, 3) + "*.*", SearchEverything);
    // Without this check a failed search, whose map is empty, would pass the two counts below.
    EXPECT_FALSE(entries.empty());
    EXPECT_EQ(entries.count("."), 0u);
    EXPECT_EQ(entries.count(".."), 0u);
}

// Adds nothing to the fixture; it gives the open-folder test a suite name of its own over the same
// entries.
class Win32OpenFolderTest : public Win32FolderSearchTest
{
};

TEST_F(Win32OpenFolderTest, ReadsEntriesWithoutDotsAndRemovesThemAsWindowsAllows)
{
    // The file inside makes this folder refuse its removal until it is emptied through the
    // sub-folder below.
    WriteFileText(At("フォルダ\\中身"), "x");
    OpenFolder folder;
    ASSERT_EQ(folder.Open(folder_.Path()), ErrorSuccess);
    std::vector<FolderEntry> entries;
    ASSERT_EQ(folder.ReadEntries(entries), ErrorSuccess);
    std::map<std::string, bool> isFolder;
    for (const FolderEntry& entry : entries)
        isFolder[entry.Name] = entry.IsFolder;
    // Five files and two folders; an entry for ".." would make it eight.
    EXPECT_EQ(isFolder.size(), 7u);
    EXPECT_EQ(isFolder.count("."), 0u);
    EXPECT_TRUE(isFolder.at("フォルダ"));
    EXPECT_TRUE(isFolder.at("hidden folder"));
    EXPECT_FALSE(isFolder.at("隠し.dat"));

    // The hidden and system attributes do not stop a removal, the read-only one does.
    EXPECT_EQ(folder.RemoveFileEntry("隠し.dat"), ErrorSuccess);
    EXPECT_EQ(folder.RemoveFileEntry("sys.dat"), ErrorSuccess);
    EXPECT_EQ(folder.RemoveFileEntry("ro.dat"), ErrorAccessDenied);
    EXPECT_TRUE(Exists(At("ro.dat")));
    // Each removal takes only its own kind: a folder is denied as a file, and a file is no
    // directory.
    EXPECT_EQ(folder.RemoveFileEntry("フォルダ"), ErrorAccessDenied);
    EXPECT_EQ(folder.RemoveFolderEntry("フォルダ"), ErrorDirNotEmpty);
    EXPECT_EQ(folder.RemoveFolderEntry("noext"), ErrorDirectory);
    EXPECT_EQ(folder.RemoveFolderEntry("hidden folder"), ErrorSuccess);

    OpenFolder sub;
    ASSERT_EQ(folder.OpenSubFolder("フォルダ", sub), ErrorSuccess);
    EXPECT_EQ(sub.RemoveFileEntry("中身"), ErrorSuccess);
    // The sub-folder may go while it is still open.
    EXPECT_EQ(folder.RemoveFolderEntry("フォルダ"), ErrorSuccess);
    EXPECT_FALSE(Exists(At("フォルダ")));

    // A file under that name gets the same answer as a name that does not exist.
    EXPECT_EQ(folder.OpenSubFolder("noext", sub), ErrorPathNotFound);
    EXPECT_EQ(folder.OpenSubFolder("missing", sub), ErrorPathNotFound);
    OpenFolder none;
    EXPECT_EQ(none.Open(At("missing\\")), ErrorPathNotFound);
}

} // namespace
} // namespace pellarn
