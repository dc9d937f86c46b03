// What the space check counts before the run touches the card: only what removing the earlier
// installation really frees on the card, the folders the run makes as their file system keeps them,
// and a file that a FAT card cannot hold at all.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <fcntl.h>
#include <regex>
#include <unistd.h>

#include "install/space_check.h"
#include "install/verify_copy.h"
#include "install_run_fixture.h"
#include "platform/drive_space.h"
#include "platform/errors.h"
#include "support/fat_cards.h"
#include "support/test_drives.h"
#include "text/split_ml.h"

namespace pellarn {
namespace {

using testing::ReadHostFile;
using testing::WriteHostFile;
namespace fs = std::filesystem;

// The window's caption at rest; a caption equal to it means that no progress is showing in it.
const std::string Title = "Pellarn Ver2.06 stable setup";

// A sparse file of that length: its size is all that the check reads.
void MakeSparseFile(const fs::path& path, uint64_t size)
{
    fs::create_directories(path.parent_path());
    // Truncating drops what an earlier file of that name held.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // ASSERT_GE returns from this function only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_GE(fd, 0) << path;
    // Lengthening a file this way leaves a hole instead of writing data, so sizes of 4 GiB and
    // more take next to no time or room.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// The result maps each folder to the names directly inside it. The key is the path below the
// target with a closing backslash, and the empty key is the target folder itself. The names matter
// because the size of a folder on the card depends on them.
TEST(FoldersMade, EveryFolderOnTheWayWithTheNamesItWillHold)
{
    using Folders = std::map<std::string, std::set<std::string>>;
    struct Case
    {
        const char* Name;
        std::vector<std::string> List;
        Folders Made;
    };
    const Case cases[] = {
        {"an empty list still makes the folder, extlink and launch",
         {},
         {{"", {"extlink", "launch"}}, {"extlink\\", {}}, {"launch\\", {}}}},
        {"files at the top and below",
         {"a.dat", "big\\sounds\\x.bin", "big\\y.bin", "extlink\\p.plg"},
         {{"", {"a.dat", "big", "extlink", "launch"}},
          {"big\\", {"sounds", "y.bin"}},
          {"big\\sounds\\", {"x.bin"}},
          {"extlink\\", {"p.plg"}},
          {"launch\\", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FoldersMade(c.List), c.Made);
    }
}

// The 512 KiB card of InstallOnTmpfsAsRoot, its pellarn2 a link to 2 MiB of the user's files elsewhere.
class LinkedInstallationAsRoot : public InstallOnTmpfsAsRoot
{
  protected:
    // A skip in the base class returns only from its own SetUp, so it is checked here before the
    // card is touched.
    void SetUp() override
    {
        InstallOnTmpfsAsRoot::SetUp();
        if (IsSkipped())
            return;
        // The folder has to go before a link can take its name.
        fs::remove_all(Card() / "pellarn2");
        // 2 MiB is four times the size of the card. If the check wrongly counted it as freed,
        // every payload used here would seem to fit.
        WriteHostFile((Outside() / "photos/holiday.raw").string(), std::string(2 << 20, 'p'));
        // The length is given because the content has zero bytes, at which a string made from the
        // literal alone would end.
        WriteHostFile((Outside() / "version.dat").string(), std::string("\x05\x02\x00\x00", 4));
        fs::create_directory_symlink(Outside(), Card() / "pellarn2");
    }
    fs::path Outside() const { return root / "outside"; }
};

// Removing a link gives back nothing of its target's size. This is checked for the linked folder
// and then for a linked root image.
TEST_F(LinkedInstallationAsRoot, ALinkFreesNothingOfWhatItLeadsTo)
{
    const DriveSpace card = ReadDriveSpace("E:\\");
    ASSERT_EQ(card.Error, ErrorSuccess);
    EXPECT_EQ(MeasureTreeSpace("E:\\pellarn2\\", card.FileSystem, card.BlockSize), 0u);
    const std::optional<SpaceFigures> figures =
        MeasureSpace("C:\\prog\\pellarn2\\", {"small.dat", "big\\sounds.bin", "z.dat"}, "C:\\prog\\", "E:\\",
                     "E:\\pellarn2\\", false, "");
    ASSERT_TRUE(figures);
    EXPECT_FALSE(figures->Fits()) << "the 600 KiB file does not fit on the 512 KiB card";
    // Linked root images free nothing either.
    fs::remove(Card() / "pellarn2.nds");
    // From here on pellarn2.nds is a link to the 2 MiB file, while pellarn2_DirectBoot.nds stays a
    // real file.
    fs::create_symlink(Outside() / "photos/holiday.raw", Card() / "pellarn2.nds");
    // Cuts the big file to 100 KiB; the second measurement is about the figure for the free space,
    // not about a payload that is too large.
    WritePayload("big/sounds.bin", std::string(100 << 10, 'x'));
    const std::optional<SpaceFigures> small = MeasureSpace("C:\\prog\\pellarn2\\", {"big\\sounds.bin"},
                                                           "C:\\prog\\", "E:\\", "E:\\pellarn2\\", false, "");
    ASSERT_TRUE(small);
    // The real image has 15 bytes, which round up to one block. The expected figure is thus the
    // free space plus that block, with nothing added for either link.
    EXPECT_EQ(small->Free, ReadDriveSpace("E:\\").FreeBytes + RoundUpToBlocks(15, card.BlockSize))
        << "only the real image, pellarn2_DirectBoot.nds, counts as freed";
}

// If the 2 MiB behind the link counted as freed, the 0.7 MB would seem to fit and no question
// would come. The run would then go on to remove the earlier installation.
TEST_F(LinkedInstallationAsRoot, WithoutBackupTheQuestionIsAskedAndNoLeavesBothPlacesUntouched)
{
    // Both trees are recorded, as a removal that followed the link would show in the outside one.
    const auto card = Tree(Card());
    const auto outside = Tree(Outside());
    Answers = {TModalResult::No};
    // Clicks the backup check box before the press, so the run would remove the earlier
    // installation instead of keeping it.
    Install([](TMain& m) { UserClick(m.SetBackupChk); }, 1);

    ASSERT_EQ(ShownDialogs().size(), 2u);
    EXPECT_EQ(ShownDialogs()[1].Kind, DialogKind::Question);
    EXPECT_EQ(ShownDialogs()[1].Text.rfind("The card has 0.5 MB free, the installation needs 0.7 MB.", 0), 0u)
        << ShownDialogs()[1].Text;
    EXPECT_EQ(Tree(Card()), card);
    EXPECT_EQ(Tree(Outside()), outside);
    // Looks at the link itself, so a real folder with the same files put in its place would fail.
    EXPECT_TRUE(fs::is_symlink(Card() / "pellarn2"));
}

// A FAT card of 1 KiB clusters, which fusefat reports as its block size too.
class FatSpaceAsRoot : public InstallRunFixture
{
  protected:
    void SetUp() override
    {
        InstallRunFixture::SetUp();
        // The run installs the images along with the payload, so they have to exist before
        // anything is measured.
        WriteImages();
    }
    // Uses the same paths as the run, so the figures can be held against a real installation. Only
    // the list of files differs between the tests.
    static std::optional<SpaceFigures> Measure(const std::vector<std::string>& list)
    {
        return MeasureSpace("C:\\prog\\pellarn2\\", list, "C:\\prog\\", "E:\\", "E:\\pellarn2\\", true,
                            "E:\\pellmemo\\");
    }
};

// Measures first, then really installs, and compares the room taken with the room foretold. It has
// to match exactly, so a folder or file rounded wrongly by a single cluster shows.
TEST_F(FatSpaceAsRoot, WhatTheCheckCountsIsWhatTheInstallTakes)
{
    // 8 MiB with two sectors to a cluster, which gives the 1 KiB clusters that the sums below rely
    // on.
    testing::FatCard card(8 << 20, {"-s", "2"});
    REQUIRE_CARD(card);
    UseCard(card.Path());
    // Folders of one cluster and of several, short and long names, empty files and a big one.
    for (int i = 0; i < 40; ++i)
        WritePayload("fonts/Font Of Many Words " + std::to_string(i) + ".glf", std::string(100 + i, 'f'));
    WritePayload("system/PELLARN.INI", "settings");
    // 200000 bytes take 196 clusters, the last of them only partly filled.
    WritePayload("system/sc88proe.bin", std::string(200000, 's'));
    WritePayload("extlink/TextEdit/_te.TextEdit.nds", "editor");
    // An empty file takes no cluster of its own, but each of the three folders above it does.
    WritePayload("deep/er/still/empty", "");
    WritePayload("read me first.txt", "read me");
    std::vector<std::string> list;
    payload::ComponentOptions everything;
    payload::BuildInstallList("C:\\prog\\pellarn2\\", "", everything, list);
    const std::optional<SpaceFigures> figures = Measure(list);
    ASSERT_TRUE(figures);
    uint64_t fileBytes = 0;
    // The list has backslashes, which become slashes to find the file on the host. Each size is
    // rounded up by itself, since two files never share a cluster.
    for (const std::string& entry : list)
        fileBytes += RoundUpToBlocks(static_cast<uint64_t>(fs::file_size(
                                         Payload() / std::regex_replace(entry, std::regex("\\\\"), "/"))),
                                     1024);
    // The 2 * 1024 are the two images at one cluster each. Needed can be larger than this sum only
    // if it counts the folders as well.
    EXPECT_GT(figures->Needed, fileBytes + 2 * 1024) << "the folders count too";

    Install();
    ASSERT_EQ(ShownTexts().back().rfind("The installation was completed.", 0), 0u) << ShownTexts().back();
    const DriveSpace after = ReadDriveSpace("E:\\");
    ASSERT_EQ(after.Error, ErrorSuccess);
    // The card had no earlier installation, so Free is simply what was free before. What is gone
    // from it after the run is what the installation took.
    EXPECT_EQ(figures->Free - after.FreeBytes, figures->Needed) << "to the cluster";
}

// Every file sits in a folder of its own, so the folders take as much room as the files. A check
// that added up only the files would let this run start.
TEST_F(FatSpaceAsRoot, ManyFoldersThatFitByTheirFilesAloneDoNotFit)
{
    testing::FatCard card(2 << 20, {"-s", "2"});
    REQUIRE_CARD(card);
    UseCard(card.Path());
    const DriveSpace space = ReadDriveSpace("E:\\");
    ASSERT_EQ(space.Error, ErrorSuccess);
    // The sums below count in clusters of 1 KiB and mean nothing with another size.
    ASSERT_EQ(space.BlockSize, 1024u);
    // A cluster of file for each folder: the files alone take 60% of the card.
    std::vector<std::string> list;
    // With 2000 free clusters, for example, this makes 1200 folders. The files take 1200 clusters
    // and the folders another 1200, and 2400 do not fit.
    const uint64_t folders = space.FreeBytes / 1024 * 6 / 10;
    for (uint64_t i = 0; i < folders; ++i) {
        const std::string name = "p" + std::to_string(i);
        // One byte still takes a whole cluster.
        WritePayload(name + "/a", "x");
        list.push_back(name + "\\a");
    }
    const std::optional<SpaceFigures> figures = Measure(list);
    ASSERT_TRUE(figures);
    // Shows that it is the folders that tip the balance: in the example above, 1202 clusters for
    // files and images are well within 2000.
    EXPECT_LE(folders * 1024 + 2 * 1024, figures->Free) << "the files and the images alone fit";
    EXPECT_FALSE(figures->Fits());
}

// A file over the limit is refused with a message and not a question, as no answer could make it
// fit. The window has to stay usable, so the button is pressed twice.
TEST_F(FatSpaceAsRoot, AFileOfFourGibibytesIsRefusedBeforeTheCardIsTouched)
{
    testing::FatCard card;
    REQUIRE_CARD(card);
    UseCard(card.Path());
    WriteHostFile(card / "pellarn2/old.dat", "old");
    WriteHostFile(card / "pellarn2.nds", "old image");
    WritePayload("small.dat", "small");
    // 4 GiB is 4294967296 bytes, one more than FAT can record for a file. The shift is done in 64
    // bits, as the value does not fit into an int.
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(Payload() / "movies/intro.bin", uint64_t{4} << 30));
    // Recorded with the earlier installation already on the card, so that its removal would show.
    const auto before = Tree(card.Path());
    std::string captionAtMessage;
    BeforeAnswer = [&](const ShownDialog&) {
        captionAtMessage = mainWindow->Caption();
        SaveModalImage("file-too-large-en");
    };
    presses = 2;
    bool readyBetween = false;
    // Looks at the window after the first refusal and before the second press: still open, first
    // caption, no bar, button enabled.
    betweenPresses = [&](TMain& m) {
        readyBetween = !app.Terminated() && m.Visible() && m.Caption() == Title && !m.PrgBar.Visible() &&
                       m.OKBtn.Enabled();
    };
    Install(nullptr, 2);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    // The first dialog comes before the presses, and each press adds one message.
    ASSERT_EQ(shown.size(), 3u) << "the same message at each press, and no question";
    EXPECT_EQ(shown[1].Kind, DialogKind::Message);
    EXPECT_EQ(shown[1].Title, Title);
    EXPECT_EQ(shown[1].Text, "The file C:\\prog\\pellarn2\\movies\\intro.bin is too large for the card: its "
                             "file system, FAT, holds files of at most 4294967295 bytes, and this one has "
                             "4294967296 bytes.\r\nNothing on the card was changed.");
    EXPECT_EQ(shown[2].Text, shown[1].Text);
    EXPECT_EQ(captionAtMessage, Title) << "the progress is gone when the message shows";
    EXPECT_TRUE(readyBetween);
    EXPECT_EQ(Tree(card.Path()), before);
}

TEST_F(FatSpaceAsRoot, TheRefusalInJapanese)
{
    testing::FatCard card;
    REQUIRE_CARD(card);
    UseCard(card.Path());
    // The extra 4096 bytes make the size 4294971392, so the text must show the file's real size
    // and not just the limit plus one.
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(Payload() / "intro.bin", (uint64_t{4} << 30) + 4096));
    const auto before = Tree(card.Path());
    BeforeAnswer = [](const ShownDialog&) { SaveModalImage("file-too-large-ja"); };
    Install(nullptr, 1, "1");

    EXPECT_EQ(
        ShownTexts().back(),
        "ファイル C:\\prog\\pellarn2\\intro.bin はカードには大きすぎます。カードのファイルシステム (FAT) "
        "に保存できるファイルは 4294967295 バイトまでですが、このファイルは 4294971392 バイトです。\r\n"
        "カードには何も変更を加えていません。");
    EXPECT_EQ(Tree(card.Path()), before);
}

// Tests the border from both sides, for the payload and the images, and then repeats the same
// files on exFAT, where neither is too large.
TEST_F(FatSpaceAsRoot, TheLimitIsFatsAlone)
{
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(Payload() / "big.bin", uint64_t{4} << 30));
    // 4294967295 bytes, the largest size that FAT still takes.
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(Payload() / "just.bin", (uint64_t{4} << 30) - 1));
    testing::FatCard fat;
    REQUIRE_CARD(fat);
    UseCard(fat.Path());
    // The file that just fits comes first in the list, so the search has to go past it to find the
    // other.
    const std::optional<OversizedFile> refused =
        FindOversizedFile("C:\\prog\\pellarn2\\", {"just.bin", "big.bin"}, "C:\\prog\\", "E:\\");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Path, "C:\\prog\\pellarn2\\big.bin") << "one byte less fits";
    EXPECT_EQ(refused->Size, uint64_t{4} << 30);
    EXPECT_FALSE(FindOversizedFile("C:\\prog\\pellarn2\\", {"just.bin"}, "C:\\prog\\", "E:\\"));
    // An image is a file the run copies too.
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(Prog() / "pellarn2_DirectBoot.nds", uint64_t{5} << 30));
    EXPECT_EQ(FindOversizedFile("C:\\prog\\pellarn2\\", {"just.bin"}, "C:\\prog\\", "E:\\")->Path,
              "C:\\prog\\pellarn2_DirectBoot.nds");
    // Leaves just the payload files for the exFAT check.
    fs::remove(Prog() / "pellarn2_DirectBoot.nds");

    testing::ExfatCard exfat;
    REQUIRE_CARD(exfat);
    UseCard(exfat.Path());
    EXPECT_FALSE(FindOversizedFile("C:\\prog\\pellarn2\\", {"just.bin", "big.bin"}, "C:\\prog\\", "E:\\"))
        << ReadDriveSpace("E:\\").FileSystem;
}

// The read-back of a copy whose source was written to after it was copied, and of one the card spoilt.
class ChangedSourceTest : public testing::CardTest
{
};

// A read-back that differs can have two causes, and the user needs to know which. The stamp noted
// at the copy tells them apart: if the source no longer matches it, the source is named, otherwise
// the card.
TEST_F(ChangedSourceTest, ASourceWrittenToAfterItsCopyIsNamedAndACardThatSpoiltItIsBlamed)
{
    SetMLType(0);
    const std::string changed = "The file E:\\src\\data.bin changed while the setup was installing it.\r\n"
                                "Close the program that writes to it, then install again.";
    const std::string faulty = "The file E:\\card\\data.bin on the card does not hold what was written to "
                               "it.\r\nThe card may be faulty or smaller than it claims.";
    struct Case
    {
        const char* Name;
        std::function<void()> Change;
        std::string Raised; // empty: none
    };
    // The time is moved on by two seconds because a rewrite straight after the copy could get the
    // same time and look like no change.
    const auto rewrite = [this](const std::string& path, const std::string& content) {
        // Another last-write time than the copy's, as a later write gives it.
        WriteHostFile(Host(path), content);
        fs::last_write_time(Host(path), fs::last_write_time(Host(path)) + std::chrono::seconds(2));
    };
    // The sizes one byte above and below 100000 show that the smallest growth or loss is noticed.
    // With the same size and other bytes, the later write time shows that the source changed. In
    // the last two cases the source still matches its stamp, so the card is blamed.
    const Case cases[] = {
        {"nothing changed", [] {}, ""},
        {"the source grew", [&] { rewrite("src/data.bin", std::string(100001, 'd')); }, changed},
        {"the source shrank", [&] { rewrite("src/data.bin", std::string(99999, 'd')); }, changed},
        {"the same size, other bytes", [&] { rewrite("src/data.bin", std::string(100000, 'e')); }, changed},
        {"the source is gone", [&] { fs::remove(Host("src/data.bin")); }, changed},
        {"the card altered its copy", [&] { rewrite("card/data.bin", std::string(100000, 'e')); }, faulty},
        {"the card lost the end of its copy", [&] { rewrite("card/data.bin", std::string(50000, 'd')); },
         faulty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Source and copy are made afresh for each case, so a change from the case before does not
        // remain.
        WriteHostFile(Host("src/data.bin"), std::string(100000, 'd'));
        const std::optional<FileStamp> copiedAs = CopyNotingSource("E:\\src\\", "E:\\card\\", "data.bin");
        ASSERT_TRUE(copiedAs);
        EXPECT_EQ(copiedAs->Size, 100000);
        // Comes between the copy and the check, just where another program or a bad card would
        // interfere.
        c.Change();
        std::string raised;
        try {
            VerifyCopy("E:\\src\\", "E:\\card\\", "data.bin", copiedAs);
        } catch (const RaisedError& error) {
            raised = error.what();
        }
        // With no error raised the text stays empty, which is what the unchanged case expects.
        EXPECT_EQ(raised, c.Raised);
    }
}

} // namespace
} // namespace pellarn
