/*
 * Checks the search through a folder by pattern and attribute set, as Windows programs know it, on
 * a POSIX folder. Most tests run SearchAll, which drives FindFirst and FindNext to the end, and
 * compare the names it collects with the entries that SetUp creates on the host. The attributes
 * have to be derived from what the host offers: a leading dot, the file mode, the kind of entry.
 * Error codes are tested on FolderSearch directly, because SearchAll does not pass them on.
 */
#include "platform/folder_search.h"

#include "platform/errors.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace pellarn {
namespace {

using testing::WriteHostFile;

// Stops at the first result that is not ErrorSuccess, so a search that fails and one that finds
// nothing both give an empty list. The entries keep the order in which the search returned them.
std::vector<SearchEntry> SearchAll(const std::string& pattern, uint32_t attributeSet)
{
    std::vector<SearchEntry> entries;
    FolderSearch search;
    SearchEntry entry;
    for (uint32_t result = search.FindFirst(pattern, attributeSet, entry); result == ErrorSuccess;
         result = search.FindNext(entry))
        entries.push_back(entry);
    return entries;
}

// The set drops order and repetition, so a test that cares about either has to look at the entries
// themselves.
std::set<std::string> NamesOf(const std::vector<SearchEntry>& entries)
{
    std::set<std::string> names;
    for (const SearchEntry& entry : entries)
        names.insert(entry.Name);
    return names;
}

// A folder with one entry of each kind the host can give.
class FolderSearchTest : public testing::CardTest
{
  protected:
    void SetUp() override
    {
        WriteHostFile(Host("dir/plain.txt"), "12345");
        WriteHostFile(Host("dir/.hidden"), "");
        WriteHostFile(Host("dir/readonly"), "");
        testing::MakeReadOnly(Host("dir/readonly"));
        std::filesystem::create_directories(Host("dir/sub"));
        std::filesystem::create_directories(Host("dir/.hiddenfolder"));
        std::filesystem::create_directory_symlink(Host("dir/sub"), Host("dir/folderlink"));
        std::filesystem::create_symlink(Host("dir/plain.txt"), Host("dir/filelink"));
        // "none" is not created, so this link has no target that could tell whether it is a file
        // or a folder. The tests expect it to be listed as a file.
        std::filesystem::create_symlink(Host("dir/none"), Host("dir/dangling"));
    }
};

TEST_F(FolderSearchTest, GivesEachEntryItsWindowsAttributes)
{
    std::map<std::string, uint32_t> attributes;
    std::map<std::string, int64_t> sizes;
    for (const SearchEntry& entry : SearchAll("E:\\dir\\*.*", SearchEverything)) {
        // emplace() leaves an existing key alone and returns false, which reveals an entry that is
        // reported twice; a plain assignment would hide it.
        EXPECT_TRUE(attributes.emplace(entry.Name, entry.Attributes).second) << entry.Name << " twice";
        sizes[entry.Name] = entry.Size;
    }
    const std::map<std::string, uint32_t> expected = {
        {".", FileAttributeFolder},
        {"..", FileAttributeFolder},
        {"plain.txt", FileAttributeArchive},
        {".hidden", FileAttributeArchive | FileAttributeHidden},
        {"readonly", FileAttributeArchive | FileAttributeReadOnly},
        {"sub", FileAttributeFolder},
        {".hiddenfolder", FileAttributeFolder | FileAttributeHidden},
        {"folderlink", FileAttributeFolder | FileAttributeReparsePoint},
        {"filelink", FileAttributeArchive | FileAttributeReparsePoint},
        {"dangling", FileAttributeArchive | FileAttributeReparsePoint},
    };
    EXPECT_EQ(attributes, expected);
    EXPECT_EQ(sizes["plain.txt"], 5);
}

struct SetCase
{
    uint32_t AttributeSet;
    std::set<std::string> Names;
};

// Only the hidden and the folder bit keep an entry out when the set lacks them. Read-only files
// and links are found even with the set 0. With FileAttributeFolder alone, ".hiddenfolder" is
// still missing since it needs both bits, and with FileAttributeHidden alone it is missing for
// want of the folder bit. "." and ".." count as folders but not as hidden, in spite of their
// leading dot.
TEST_F(FolderSearchTest, TheAttributeSetKeepsOutWhatItLacks)
{
    const std::set<std::string> files = {"plain.txt", ".hidden", "readonly", "filelink", "dangling"};
    std::set<std::string> everything = files;
    everything.insert({".", "..", "sub", ".hiddenfolder", "folderlink"});
    const SetCase cases[] = {
        {SearchFiles, files},
        {SearchFilesAndFolders, everything},
        {SearchEverything, everything},
        {0, {"plain.txt", "readonly", "filelink", "dangling"}},
        {FileAttributeFolder,
         {"plain.txt", "readonly", "filelink", "dangling", ".", "..", "sub", "folderlink"}},
        {FileAttributeHidden, files},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.AttributeSet);
        EXPECT_EQ(NamesOf(SearchAll("E:\\dir\\*.*", c.AttributeSet)), c.Names);
    }
}

// A host name may hold a "\", which no Windows-style path can name: joined to its folder it would
// name other entries, or climb out of the folder with "..".
TEST_F(FolderSearchTest, ANameHoldingABackslashIsNeverReturned)
{
    // To the host this is one file name inside "dir". Joined to a Windows-style path it would read
    // E:\dir\..\escape.txt and mean a file in the root; the folder below would even lead above the
    // root.
    WriteHostFile(Host("dir/..\\escape.txt"), "");
    std::filesystem::create_directories(Host("dir/..\\.."));
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the search alone, so the text checked below comes from it.
    const std::set<std::string> names = NamesOf(SearchAll("E:\\dir\\*.*", SearchEverything));
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(names.count("..\\escape.txt"), 0u);
    EXPECT_EQ(names.count("..\\.."), 0u);
    EXPECT_EQ(names.count("plain.txt"), 1u);
    // Each one left out is named on standard error.
    EXPECT_NE(told.find("\"" + Host("dir/..\\escape.txt") + "\""), std::string::npos) << told;
    EXPECT_NE(told.find("\"" + Host("dir/..\\..") + "\""), std::string::npos) << told;
}

TEST_F(FolderSearchTest, EntriesComeInTheFileSystemsOrder)
{
    // 17 and 40 have no common factor, so i * 17 % 40 gives each number from 0 to 39 once, in the
    // order 0, 17, 34, 11 and so on. Names created in this order make it unlikely that a sorted
    // result would match the host's order by chance.
    for (int i = 0; i < 40; ++i)
        WriteHostFile(Host("many/f" + std::to_string((i * 17) % 40)), "");
    std::vector<std::string> host;
    // The folder is not changed between this listing and the search, so both should see the same
    // order.
    for (const auto& item : std::filesystem::directory_iterator(Host("many")))
        host.push_back(item.path().filename().string());
    std::vector<std::string> found;
    for (const SearchEntry& entry : SearchAll("E:\\many\\*.*", SearchFiles))
        found.push_back(entry.Name);
    EXPECT_EQ(found, host);
}

// The root has no parent to go to, so "dir" is its single entry, while an empty subfolder still
// gives both dot entries.
TEST_F(FolderSearchTest, ADrivesRootHasNoDotEntries)
{
    const std::set<std::string> names = NamesOf(SearchAll("E:\\*.*", SearchEverything));
    EXPECT_EQ(names, std::set<std::string>{"dir"});
    EXPECT_EQ(NamesOf(SearchAll("E:\\dir\\sub\\*.*", SearchEverything)), (std::set<std::string>{".", ".."}));
}

struct PatternCase
{
    const char* Pattern;
    std::set<std::string> Names;
};

TEST_F(FolderSearchTest, MatchesPatternsAsWindowsDoes)
{
    for (const char* name : {"readme", "a.txt", "b.TXT", "x.tar.gz", "ab.txt"})
        WriteHostFile(Host("names/") + name, "");
    const std::set<std::string> all = {"readme", "a.txt", "b.TXT", "x.tar.gz", "ab.txt"};
    // "*.*" and "read*.*" also match "readme", which has no dot. A star may run across dots, as
    // "*.gz" does for "x.tar.gz", and "?" stands for exactly one character, so "ab.txt" does not
    // fit "?.txt". Letter case counts: "b.TXT" is not found by "*.txt".
    const PatternCase cases[] = {
        {"*.*", all},
        {"*", all},
        {"*.txt", {"a.txt", "ab.txt"}},
        {"?.txt", {"a.txt"}},
        {"*.gz", {"x.tar.gz"}},
        {"read*.*", {"readme"}},
        {"x.*", {"x.tar.gz"}},
        {"*.zip", {}},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.Pattern);
        EXPECT_EQ(NamesOf(SearchAll(std::string("E:\\names\\") + c.Pattern, SearchFiles)), c.Names);
    }
}

TEST_F(FolderSearchTest, AnExactNameFindsThatEntryOnly)
{
    std::vector<SearchEntry> found = SearchAll("E:\\dir\\plain.txt", SearchEverything);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Name, "plain.txt");
    EXPECT_EQ(found[0].Size, 5);
    // A name without wildcards does not get round the attribute set; it is filtered as a match of
    // a pattern would be.
    EXPECT_EQ(SearchAll("E:\\dir\\.hidden", SearchFiles).size(), 1u);
    EXPECT_TRUE(SearchAll("E:\\dir\\.hidden", 0).empty()) << "the set keeps a hidden file out";
    EXPECT_TRUE(SearchAll("E:\\dir\\sub", SearchFiles).empty()) << "the set keeps a folder out";
    EXPECT_EQ(SearchAll("E:\\dir\\sub", SearchEverything).size(), 1u);
}

TEST_F(FolderSearchTest, ReportsWhyNothingWasFound)
{
    FolderSearch search;
    SearchEntry entry;
    // As with paths in general, a folder that can be read but holds no match gives
    // ErrorFileNotFound, and a folder that cannot be reached gives ErrorPathNotFound. A path that
    // ends in "\\" has an empty pattern, which matches nothing, and "x" or an empty string names
    // no drive.
    EXPECT_EQ(search.FindFirst("E:\\dir\\*.zip", SearchEverything, entry), ErrorFileNotFound);
    EXPECT_EQ(search.FindFirst("E:\\dir\\missing.txt", SearchEverything, entry), ErrorFileNotFound);
    EXPECT_EQ(search.FindFirst("E:\\nowhere\\*.*", SearchEverything, entry), ErrorPathNotFound);
    EXPECT_EQ(search.FindFirst("E:\\nowhere\\x", SearchEverything, entry), ErrorPathNotFound);
    EXPECT_EQ(search.FindFirst("E:\\dir\\plain.txt\\*.*", SearchEverything, entry), ErrorPathNotFound);
    EXPECT_EQ(search.FindFirst("Q:\\*.*", SearchEverything, entry), ErrorPathNotFound);
    EXPECT_EQ(search.FindFirst("E:\\dir\\", SearchEverything, entry), ErrorFileNotFound);
    EXPECT_EQ(search.FindFirst("x", SearchEverything, entry), ErrorPathNotFound);
    EXPECT_EQ(search.FindFirst("", SearchEverything, entry), ErrorPathNotFound);

    // The same object starts a new search after all those failures. Once the single match is used
    // up, FindNext keeps giving ErrorNoMoreFiles however often it is called.
    ASSERT_EQ(search.FindFirst("E:\\dir\\plain.txt", SearchEverything, entry), ErrorSuccess);
    EXPECT_EQ(search.FindNext(entry), ErrorNoMoreFiles);
    EXPECT_EQ(search.FindNext(entry), ErrorNoMoreFiles);
}

} // namespace
} // namespace pellarn
