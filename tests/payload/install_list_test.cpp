/*
 * Checks which payload files are chosen for installation, in what order, and how many bytes they
 * add up to. Each test writes files through host paths below the test card, then lists the same
 * folder by its drive-letter path and hands that list to the size count. Component cases subtract
 * the expected files from one shared fixture, so a file dropped by mistake is noticed as much as
 * one kept by mistake. Trees with links that lead back, fifos or devices are scanned in a child
 * process with a time limit, since a faulty search could hang on them.
 */
#include "payload/payload_scan.h"

#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pellarn::payload {
namespace {

namespace fs = std::filesystem;
using testing::CardTest;
using testing::WriteHostFile;

// Has to name the same folder as Payload() does on the host, and ends in a separator because list
// entries are appended to it directly.
const std::string SourceDir = "E:\\pellarn2\\";

// Every name of the component table at least once, in several cases of its letters and at several
// depths, beside names that only look alike.
const std::vector<std::string> FixtureFiles = {
    "readme.txt",
    ".hidden.dat",
    ".hiddendir/inside.dat",
    "sub/a.dat",
    "sub/b.dat",
    "extlink/plugin.nds",
    "extlink/TextEdit/editor.dat",
    "extlink/_te.TextEdit.nds",
    "deep/ExtLink/x.nds",
    "deep/more/EXTLINK/y.nds",
    "extlink2/keep.nds",
    "deep/extlink",
    "TextEdit/editor.dat",
    "deep/_TE.TEXTEDIT.NDS",
    "sc88proe.bin",
    "deep/SC88ProE.BIN",
    "other/sc88proe.bin/inner.dat",
    "launch/app.nds",
    "deep/LAUNCH/tool.nds",
    "lang/tfontfra/font.dat",
    "lang/chrglyph.101",
    "lang/messages.101",
    "lang/def_101.skn",
    "lang/tfontrus/font.dat",
    "lang/chrglyph.866",
    "lang/messages.866",
    "lang/def_866.skn",
    "lang/tfontjpn/font.dat",
    "lang/chrglyph.932",
    "lang/chrglyph.933",
    "lang/messages.932",
    "lang/messages.933",
    "lang/def_932.skn",
    "lang/def_933.skn",
    "lang/tfontchs/font.dat",
    "lang/chrglyph.936",
    "lang/messages.936",
    "lang/def_936.skn",
    "lang/tfontkor/font.dat",
    "lang/chrglyph.949",
    "lang/messages.949",
    "lang/def_949.skn",
    "lang/tfontcht/font.dat",
    "lang/chrglyph.950",
    "lang/messages.950",
    "lang/def_950.skn",
    "other/tfontjpn",
    "other/MESSAGES.932",
    "other/chrglyph.9320",
    "other/TFontJpn/font.dat",
    "other/\xEF\xBC\xB4\xEF\xBC\xA6\xEF\xBC\xAF\xEF\xBC\xAE\xEF\xBC\xB4\xEF\xBC\xAA\xEF\xBC\xB0\xEF\xBC\xAE/"
    "font.dat",
};

// Turns a fixture path into the form of a list entry: sub/a.dat becomes sub\a.dat.
std::string Windows(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// For comparisons in which order does not matter: a directory hands out its entries in no
// guaranteed order, so an unsorted comparison could fail on another file system.
std::vector<std::string> Sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The files below a host folder, depth first in the order in which the directory itself hands out
// its entries: the order that the folder search has to keep.
void WalkHost(const fs::path& folder, const std::string& relative, std::vector<std::string>& files)
{
    // Descends at the moment a sub-folder is met, so its files come before whatever the parent
    // hands out later. A link to a folder counts as a folder here and would be followed without
    // end if it led back up, so this is only for trees without such links.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory())
            WalkHost(entry.path(), relative + name + "\\", files);
        else
            files.push_back(relative + name);
    }
}

class InstallListTest : public CardTest
{
  protected:
    // The host path of a payload file, written with forward slashes; with no argument, the payload
    // folder itself.
    std::string Payload(const std::string& relative = "") const { return Host("pellarn2/" + relative); }

    void WriteFixture()
    {
        // File number i gets i + 1 bytes, so no two sizes are equal: the first has 1 byte, the
        // second 2. Exchanging one file for another in a list therefore changes its total.
        for (size_t i = 0; i < FixtureFiles.size(); ++i)
            WriteHostFile(Payload(FixtureFiles[i]), std::string(i + 1, 'x'));
    }

    // The expected total, taken from the host's own file sizes without the code under test.
    // Entries are copied so that their separators can be turned back for the host.
    int64_t HostSizeOf(const std::vector<std::string>& windowsEntries) const
    {
        int64_t total = 0;
        for (std::string entry : windowsEntries) {
            std::replace(entry.begin(), entry.end(), '\\', '/');
            total += static_cast<int64_t>(fs::file_size(Payload(entry)));
        }
        return total;
    }

    // Lists the whole payload, starting from the empty sub-folder. Options left at their defaults
    // have every component checked, Japanese included, unlike what DefaultComponentOptions(0)
    // returns.
    std::vector<std::string> Build(const ComponentOptions& options = {})
    {
        std::vector<std::string> list;
        BuildInstallList(SourceDir, "", options, list);
        return list;
    }

    struct Scan
    {
        std::vector<std::string> list;
        int64_t total = 0;
    };

    // The whole scan in a child process, so that a scan that blocks or never ends fails the test
    // instead of hanging it; nullopt when it has not ended within the time.
    std::optional<Scan> ScanInAChild()
    {
        // The child has its own copy of memory, so its result can come back only through this
        // pipe.
        int channel[2];
        if (pipe(channel) != 0)
            return std::nullopt;
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const std::vector<std::string> list = Build();
            // The total goes on the first line and each entry on a line of its own, for example 5,
            // then a.dat, then sub\b.dat. A file name with a line break in it would upset this, so
            // the tests that scan this way must not use one.
            std::string report = std::to_string(TotalSize(SourceDir, list)) + "\n";
            for (const std::string& entry : list)
                report += entry + "\n";
            // A report larger than the pipe's buffer makes this call wait until the parent reads,
            // which it does all the while. Anything short of the full report is turned into a
            // failing exit code.
            const bool written = write(channel[1], report.data(), report.size()) == ssize_t(report.size());
            // Leaves at once, without running the exit handlers or flushing the buffered output
            // inherited from the test process, which would otherwise happen a second time.
            _exit(written ? 0 : 1);
        }
        // The parent must give up its own writing end first. As long as any writer is open, read
        // never reports the end, and every scan would run into the time limit.
        close(channel[1]);
        std::string report;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            // Waits at most 100 ms at a time, so the deadline is looked at again even when the
            // child sends nothing at all.
            pollfd readable{channel[0], POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            char buffer[4096];
            // A result of 0 means that the child has closed its end, having finished or died; an
            // error ends the loop too. Which of these it was is settled by the exit status below.
            const ssize_t got = read(channel[0], buffer, sizeof buffer);
            if (got > 0)
                report.append(buffer, static_cast<size_t>(got));
            else
                ended = true;
        }
        close(channel[0]);
        // A child still running at the deadline is stopped by force, because the waitpid that
        // follows would otherwise wait for it for ever. That call is made in either case, so no
        // dead child is left behind.
        if (!ended)
            kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        // Exit code 0 is given only after the full report was written, so the first line is
        // certain to be there and to be a number.
        Scan scan;
        std::istringstream lines(report);
        std::string line;
        std::getline(lines, line);
        scan.total = std::stoll(line);
        while (std::getline(lines, line))
            scan.list.push_back(line);
        return scan;
    }
};

// Options to switch off, as pointers to members so that a row can name any of them, and the
// fixture files that must then be missing. The paths are spelled exactly as in FixtureFiles, with
// forward slashes, because they are looked up there.
struct FilterCase
{
    const char* name;
    std::vector<bool ComponentOptions::*> unchecked;
    std::vector<std::string> leftOut;
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

// Everything below a folder called extlink, at any depth and in any case. The folder extlink2 and
// the plain file deep/extlink stay in the list whatever is unchecked.
const std::vector<std::string> PlugIns = {"extlink/plugin.nds", "extlink/TextEdit/editor.dat",
                                          "extlink/_te.TextEdit.nds", "deep/ExtLink/x.nds",
                                          "deep/more/EXTLINK/y.nds"};
// The first two paths also lie below extlink, so either of the two options alone is enough to
// leave them out.
const std::vector<std::string> TextEditor = {"extlink/TextEdit/editor.dat", "extlink/_te.TextEdit.nds",
                                             "TextEdit/editor.dat", "deep/_TE.TEXTEDIT.NDS"};
// Here the name is that of a file: other/sc88proe.bin/inner.dat, where it is a folder, is not left
// out.
const std::vector<std::string> SoftMIDI = {"sc88proe.bin", "deep/SC88ProE.BIN"};
const std::vector<std::string> Accessories = {"launch/app.nds", "deep/LAUNCH/tool.nds"};
const std::vector<std::string> French = {"lang/tfontfra/font.dat", "lang/chrglyph.101", "lang/messages.101",
                                         "lang/def_101.skn"};
const std::vector<std::string> Russian = {"lang/tfontrus/font.dat", "lang/chrglyph.866", "lang/messages.866",
                                          "lang/def_866.skn"};
const std::vector<std::string> Japanese = {
    "lang/tfontjpn/font.dat", "lang/chrglyph.932",  "lang/chrglyph.933",
    "lang/messages.932",      "lang/messages.933",  "lang/def_932.skn",
    "lang/def_933.skn",       "other/MESSAGES.932", "other/TFontJpn/font.dat"};
const std::vector<std::string> ChineseSimplified = {"lang/tfontchs/font.dat", "lang/chrglyph.936",
                                                    "lang/messages.936", "lang/def_936.skn"};
const std::vector<std::string> Korean = {"lang/tfontkor/font.dat", "lang/chrglyph.949", "lang/messages.949",
                                         "lang/def_949.skn"};
const std::vector<std::string> ChineseTraditional = {"lang/tfontcht/font.dat", "lang/chrglyph.950",
                                                     "lang/messages.950", "lang/def_950.skn"};

// Puts lists together in order and drops repeats: the 5 plug-in paths and the 4 of the text editor
// share 2, so their union has 7.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> joined;
    for (const std::vector<std::string>& part : parts)
        for (const std::string& path : part)
            if (std::find(joined.begin(), joined.end(), path) == joined.end())
                joined.push_back(path);
    return joined;
}

// Adds the parameter through WithParamInterface because the fixture is a test class already;
// TestWithParam would bring in a second test base.
class ComponentFilter : public InstallListTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(ComponentFilter, LeavesOutTheUncheckedComponentsByWholeNameInAnyCaseAtAnyDepth)
{
    WriteFixture();
    ComponentOptions options;
    // Starts with everything checked and switches off just the options of this row, so each effect
    // is seen by itself.
    for (bool ComponentOptions::*option : GetParam().unchecked)
        options.*option = false;

    // Built by subtraction from the whole fixture, so files that merely resemble a component are
    // expected in the list without being named in any row.
    std::vector<std::string> expected;
    for (const std::string& file : FixtureFiles)
        if (std::find(GetParam().leftOut.begin(), GetParam().leftOut.end(), file) == GetParam().leftOut.end())
            expected.push_back(Windows(file));

    const std::vector<std::string> list = Build(options);
    EXPECT_EQ(Sorted(list), Sorted(expected));
    EXPECT_EQ(TotalSize(SourceDir, list), HostSizeOf(expected));
}

// Besides single options there are two combined rows. The first covers files that belong to two
// components at once. With everything unchecked, 40 of the 51 fixture files go and 11 remain: the
// ordinary ones, the hidden ones and the lookalikes.
INSTANTIATE_TEST_SUITE_P(
    Options, ComponentFilter,
    ::testing::Values(
        FilterCase{"AllChecked", {}, {}},
        FilterCase{"PlugIns", {&ComponentOptions::SetInstallExtLink}, PlugIns},
        FilterCase{"TextEditor", {&ComponentOptions::SetInstallTextEditor}, TextEditor},
        FilterCase{"PlugInsAndTextEditor",
                   {&ComponentOptions::SetInstallExtLink, &ComponentOptions::SetInstallTextEditor},
                   Join({PlugIns, TextEditor})},
        FilterCase{"SoftMIDI", {&ComponentOptions::SetInstallSoftMIDI}, SoftMIDI},
        FilterCase{"Accessories", {&ComponentOptions::SetInstallLaunchApp}, Accessories},
        FilterCase{"French", {&ComponentOptions::Set101FRA}, French},
        FilterCase{"Russian", {&ComponentOptions::Set866RUS}, Russian},
        FilterCase{"Japanese", {&ComponentOptions::Set932JPN}, Japanese},
        FilterCase{"ChineseSimplified", {&ComponentOptions::Set936CHS}, ChineseSimplified},
        FilterCase{"Korean", {&ComponentOptions::Set949KOR}, Korean},
        FilterCase{"ChineseTraditional", {&ComponentOptions::Set950CHT}, ChineseTraditional},
        FilterCase{"AllUnchecked",
                   {&ComponentOptions::SetInstallExtLink, &ComponentOptions::SetInstallTextEditor,
                    &ComponentOptions::SetInstallSoftMIDI, &ComponentOptions::SetInstallLaunchApp,
                    &ComponentOptions::Set101FRA, &ComponentOptions::Set866RUS, &ComponentOptions::Set932JPN,
                    &ComponentOptions::Set936CHS, &ComponentOptions::Set949KOR, &ComponentOptions::Set950CHT},
                   Join({PlugIns, TextEditor, SoftMIDI, Accessories, French, Russian, Japanese,
                         ChineseSimplified, Korean, ChineseTraditional})}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST(ComponentDefaults, TheLanguagePacksOfTheOtherLanguageAreLeftOutAtFirst)
{
    // Language 0 starts with all components except the Japanese pack.
    const ComponentOptions english = DefaultComponentOptions(0);
    EXPECT_TRUE(english.SetInstallExtLink && english.SetInstallTextEditor && english.SetInstallSoftMIDI &&
                english.SetInstallLaunchApp);
    EXPECT_TRUE(english.Set101FRA && english.Set866RUS && english.Set936CHS && english.Set949KOR &&
                english.Set950CHT);
    EXPECT_FALSE(english.Set932JPN);

    // Language 1 is the reverse for the packs: Japanese alone is checked. Since the others are
    // joined by ||, a single one that is on makes the check fail.
    const ComponentOptions japanese = DefaultComponentOptions(1);
    EXPECT_TRUE(japanese.SetInstallExtLink && japanese.SetInstallTextEditor && japanese.SetInstallSoftMIDI &&
                japanese.SetInstallLaunchApp);
    EXPECT_FALSE(japanese.Set101FRA || japanese.Set866RUS || japanese.Set936CHS || japanese.Set949KOR ||
                 japanese.Set950CHT);
    EXPECT_TRUE(japanese.Set932JPN);
}

TEST(ComponentDefaults, ACommandLineNameFindsItsComponentInEitherCase)
{
    // Ends the test here if the name is unknown, as the next line reads through the pointer. The
    // entry found is identified by the option it controls.
    ASSERT_NE(FindComponent("MIDI"), nullptr);
    EXPECT_EQ(FindComponent("MIDI")->Checked, &ComponentOptions::SetInstallSoftMIDI);
    EXPECT_EQ(FindComponent("TextEdit")->Checked, &ComponentOptions::SetInstallTextEditor);
    // Folder names are no command line names, nor is an empty one.
    EXPECT_EQ(FindComponent("tfontjpn"), nullptr);
    EXPECT_EQ(FindComponent(""), nullptr);
}

TEST_F(InstallListTest, ComesDepthFirstInTheOrderOfTheFolderSearch)
{
    WriteFixture();
    std::vector<std::string> searchOrder;
    WalkHost(Payload(), "", searchOrder);
    // Compared without sorting, as the order itself is under test. Both walks read the same
    // unchanged folders, so the directory gives both the same sequence.
    EXPECT_EQ(Build(), searchOrder);
}

TEST_F(InstallListTest, ListsASubFoldersFilesBeforeTheParentsFileThatTheSearchReturnsAfterIt)
{
    WriteHostFile(Payload("sub/one.dat"), "1");
    WriteHostFile(Payload("sub/two.dat"), "2");
    // Files of its own until the directory hands one out after the sub-folder.
    std::string later;
    // Where a new file lands in the order is up to the file system, so the folder is read afresh
    // after each one is added. The loop stops as soon as some file comes after sub, or after 32
    // attempts.
    for (int i = 0; i < 32 && later.empty(); ++i) {
        WriteHostFile(Payload("own" + std::to_string(i) + ".dat"), "x");
        bool subSeen = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(Payload())) {
            const std::string name = entry.path().filename().string();
            if (name == "sub")
                subSeen = true;
            else if (subSeen)
                later = name;
        }
    }
    // Without a file behind the sub-folder there would be no order to check, so the test fails
    // here rather than passing for nothing.
    ASSERT_FALSE(later.empty());

    const std::vector<std::string> list = Build();
    const auto sub = std::find_if(list.begin(), list.end(),
                                  [](const std::string& entry) { return entry.starts_with("sub\\"); });
    const auto own = std::find(list.begin(), list.end(), later);
    ASSERT_NE(sub, list.end());
    ASSERT_NE(own, list.end());
    EXPECT_LT(sub, own);
    EXPECT_EQ(Sorted({sub, sub + 2}), (std::vector<std::string>{"sub\\one.dat", "sub\\two.dat"}));
}

TEST_F(InstallListTest, ASubFolderAppendsWithoutEmptyingTheList)
{
    WriteFixture();
    std::vector<std::string> list = {"kept"};
    BuildInstallList(SourceDir, "sub\\", {}, list);
    EXPECT_EQ(Sorted(list), (std::vector<std::string>{"kept", "sub\\a.dat", "sub\\b.dat"}));
}

TEST_F(InstallListTest, AMissingPayloadGivesAnEmptyListAndNoBytes)
{
    // Filled beforehand to show that the list is emptied even when there is no folder to read, so
    // entries of an earlier build cannot be taken for this one's.
    std::vector<std::string> list = {"left from an earlier build"};
    BuildInstallList(SourceDir, "", {}, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(TotalSize(SourceDir, list), 0);

    BuildInstallList("Q:\\pellarn2\\", "", {}, list); // no drive behind the letter
    EXPECT_TRUE(list.empty());
}

TEST_F(InstallListTest, AFileThatHasGoneStaysListedAndCountsNothing)
{
    WriteHostFile(Payload("a.dat"), "abc");
    WriteHostFile(Payload("b.dat"), "defgh");
    const std::vector<std::string> list = Build();
    // Removed between listing and counting: its 3 bytes drop out without an error, and the 5 of
    // b.dat are still counted.
    fs::remove(Payload("a.dat"));
    EXPECT_EQ(TotalSize(SourceDir, list), 5);
}

TEST_F(InstallListTest, ALinkToAFolderIsWalkedAsTheFolderUnlessItLeadsBackUpTheWay)
{
    WriteHostFile(Payload("a.dat"), "a");
    WriteHostFile(Payload("sub/b.dat"), "b");
    WriteHostFile(Payload("sub/deeper/c.dat"), "c");
    WriteHostFile(Host("outside/d.dat"), "d");
    // Three links lead back: up and top to the payload folder, self to the very folder it lies in.
    // Following any of them would repeat the tree inside itself without end.
    fs::create_directory_symlink("..", Payload("sub/up"));
    fs::create_directory_symlink(".", Payload("sub/self"));
    fs::create_directory_symlink("../..", Payload("sub/deeper/top"));
    // Two links to one folder that is not on the way down to them. Both must be walked, so it is
    // not enough for the search to skip every folder it has seen before.
    fs::create_directory_symlink("../outside", Payload("shared"));
    fs::create_directory_symlink("../outside", Payload("shared2"));

    const std::optional<Scan> scan = ScanInAChild();
    ASSERT_TRUE(scan) << "the scan did not end";
    // The 2 sorts before the backslash, hence shared2 comes first. None of the three links that
    // lead back contributes an entry.
    EXPECT_EQ(Sorted(scan->list), (std::vector<std::string>{"a.dat", "shared2\\d.dat", "shared\\d.dat",
                                                            "sub\\b.dat", "sub\\deeper\\c.dat"}));
    // Each file has 1 byte, and d.dat counts twice because it is listed, and so would be
    // installed, under both names.
    EXPECT_EQ(scan->total, 5);
}

TEST_F(InstallListTest, ALinkMetBeforeTheFolderItLeadsToLeavesNothingOfTheFolderOut)
{
    WriteHostFile(Payload("real/x.dat"), "x");
    WriteHostFile(Payload("real/deep/y.dat"), "y");
    fs::create_directory_symlink("../..", Payload("real/deep/top"));
    // The order matters: a search that remembered every folder it had visited would go through the
    // link first and then leave out real itself. The helper returns an empty name if it could not
    // get a link listed ahead of the folder.
    const std::string link = testing::MakeLinkListedBefore(Payload(), "real", "link");
    ASSERT_FALSE(link.empty()) << "no link is listed before the folder";

    const std::optional<Scan> scan = ScanInAChild();
    ASSERT_TRUE(scan) << "the scan did not end";
    // Both ways to the files are listed in full, while top, which leads back to the payload
    // folder, adds nothing below either of them.
    EXPECT_EQ(Sorted(scan->list),
              Sorted({link + "\\deep\\y.dat", link + "\\x.dat", "real\\deep\\y.dat", "real\\x.dat"}));
}

TEST_F(InstallListTest, LeavesOutFifosAndDevicesWithoutOpeningThem)
{
    WriteHostFile(Payload("a.dat"), "abc");
    WriteHostFile(Payload("sub/b.dat"), "de");
    const std::vector<std::string> fifos = {Payload("pipe"), Payload("sub/pipe")};
    // Opening a fifo for reading waits until somebody opens it for writing, which nobody does
    // here, so a scan that opened one would be caught by the time limit.
    for (const std::string& fifo : fifos)
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // A link to a device has to be judged by what it leads to; taken for a plain file it would
    // turn up in the list.
    fs::create_symlink("/dev/null", Payload("null"));

    const std::optional<Scan> scan = ScanInAChild();
    ASSERT_TRUE(scan) << "the scan did not end";
    const auto& [list, total] = *scan;
    EXPECT_EQ(Sorted(list), (std::vector<std::string>{"a.dat", "sub\\b.dat"}));
    // 3 bytes of a.dat and 2 of sub\b.dat.
    EXPECT_EQ(total, 5);
}

TEST_F(InstallListTest, TotalsOf2GiBAndMoreAreCountedInFull)
{
    // One file of 2^31 + 1 bytes and one of 2^31: each alone is already beyond a signed 32-bit
    // number, whose largest value is 2^31 - 1.
    constexpr int64_t twoGiB = int64_t{1} << 31;
    fs::create_directories(Payload());
    for (const auto& [name, size] : {std::pair{"big1.bin", twoGiB + 1}, std::pair{"big2.bin", twoGiB}}) {
        WriteHostFile(Payload(name), "");
        fs::resize_file(Payload(name), static_cast<uintmax_t>(size)); // sparse: no space is taken
    }
    const std::vector<std::string> list = Build();
    ASSERT_EQ(list.size(), 2u);
    const int64_t total = TotalSize(SourceDir, list);
    // 4294967297 bytes. Kept in 32 bits, the sum would wrap round to 1, so this fails if any step
    // of the count is narrower than 64 bits.
    EXPECT_EQ(total, 2 * twoGiB + 1);
    EXPECT_GT(total, INT32_MAX);
    // The single byte above 4096 MB vanishes in rounding to one decimal. The second argument is
    // the decimal separator.
    EXPECT_EQ(FormatMegabytes(total, "."), "4096.0");
}

} // namespace
} // namespace pellarn::payload
