// What the install run does beyond copying: it asks before filling a card that is too small, reads
// every file back from the card, and after an error puts the earlier installation back on request.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <sys/stat.h>

#include "install/restore_backup.h"
#include "install/space_check.h"
#include "install/verify_copy.h"
#include "install_run_fixture.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "support/failing_card.h"
#include "support/test_drives.h"
#include "text/split_ml.h"

namespace pellarn {
namespace {

using testing::ReadHostFile;
using testing::WriteHostFile;
namespace fs = std::filesystem;

// Shared by the window at rest and by the setup's own questions and errors; comparing the window's
// caption with it tells whether the window is back in its ready state.
const std::string Title = "Pellarn Ver2.06 stable setup";

// Card E: a tmpfs of 512 KiB of its own holding an earlier installation; the payload's 600 KiB file
// does not fit.
class SafeguardsOnTmpfsAsRoot : public InstallOnTmpfsAsRoot
{
};

// No must end the run before its first change to the card and leave the window as it was, so that
// the user can choose differently and press again.
TEST_F(SafeguardsOnTmpfsAsRoot, NoToTheFreeSpaceQuestionLeavesTheCardUntouchedAndTheWindowReady)
{
    const auto before = Tree(Card());
    bool readyBetween = false;
    presses = 2;
    betweenPresses = [&](TMain& m) {
        // Each part is something a run changes: the program would have ended, the caption would
        // show a stage, the bar would be visible and the options would be hidden.
        readyBetween = !app.Terminated() && m.Visible() && m.Caption() == Title && !m.PrgBar.Visible() &&
                       m.SetBackupChk.Visible();
    };
    // One No for each of the two presses. Install takes them from the front, so their order is
    // that of the questions.
    Answers = {TModalResult::No, TModalResult::No};
    Install(nullptr, 2);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    // The drive dialog and one question for each press.
    ASSERT_EQ(shown.size(), 3u) << "asked again at the second press";
    EXPECT_EQ(shown[1].Kind, DialogKind::Question);
    EXPECT_EQ(shown[1].Title, Title);
    // Free space is rounded down: 512 KiB is 0.5 MB, and with the earlier installation on the card
    // less than that is left, hence 0.4. The need is rounded up; the 600 KiB file alone would give
    // 0.6, so 0.7 shows that more than this file is counted.
    EXPECT_EQ(shown[1].Text, "The card has 0.4 MB free, the installation needs 0.7 MB. Install anyway?");
    EXPECT_EQ(Tree(Card()), before);
    EXPECT_TRUE(readyBetween) << "the window waits, ready, as it was before the press";
}

// Takes the key to type as its parameter, on the same small card.
class FreeSpaceKeysAsRoot : public SafeguardsOnTmpfsAsRoot, public ::testing::WithParamInterface<Key>
{
};

// The cautious answer must be the one that a hasty Enter or Escape gives. Install presses a chosen
// result, so this test writes its own script, which types a key into the question instead.
TEST_P(FreeSpaceKeysAsRoot, AnswerNo)
{
    const auto before = Tree(Card());
    // The script is used in order: first OK for the drive dialog, then the key for the question
    // about free space.
    script.ThenPress(TModalResult::OK);
    script.Then([](const ShownDialog& shown) { shown.Type(GetParam()); });
    WriteIni("[system]\r\nisJP=0\r\n");
    RunProgram([](TMain& m) {
        UserClick(m.OKBtn);
        // After No the window is open again, and Escape closes it so that the program can end.
        UserKey(m, Key::Escape);
    });
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with these words. The figures are left out of the comparison.
    EXPECT_EQ(ShownTexts().back().rfind("The card has ", 0), 0u);
    EXPECT_EQ(Tree(Card()), before);
}

// Runs the test once for each key and names the runs by the key.
INSTANTIATE_TEST_SUITE_P(EnterAndEscape, FreeSpaceKeysAsRoot, ::testing::Values(Key::Enter, Key::Escape),
                         [](const ::testing::TestParamInfo<Key>& info) {
                             return info.param == Key::Enter ? "Enter" : "Escape";
                         });

// Yes to the first question lets the copy run into the full card; Yes to the second must undo all
// that the run did, the memo folder and the backup folder included.
TEST_F(SafeguardsOnTmpfsAsRoot, AFullCardAnsweredYesToTheRestoreHoldsWhatItHeldBefore)
{
    const auto before = Tree(Card());
    ASSERT_EQ(before.count("pellmemo/"), 0u) << "the run makes the memo folder, and the restore removes it";
    // The first Yes accepts the lack of space, the second asks for the restore.
    Answers = {TModalResult::Yes, TModalResult::Yes};
    // Four windows follow the drive dialog: the question about space, the error, the question
    // about the restore, and its result. They are shown[1] to shown[4] below.
    Install(nullptr, 4);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[2].Kind, DialogKind::Error);
    EXPECT_EQ(shown[2].Text, "システムエラー。コード：112.\r\nThere is not enough space on the disk.");
    EXPECT_EQ(shown[3].Kind, DialogKind::Question);
    EXPECT_EQ(shown[3].Title, Title);
    EXPECT_EQ(shown[3].Text, "Put the earlier installation back?");
    EXPECT_EQ(shown[4].Kind, DialogKind::Message);
    EXPECT_EQ(shown[4].Text, "The earlier installation was put back.");
    // The tree covers the whole card, so a backup folder left behind or a new file not removed
    // would show as a difference.
    EXPECT_EQ(Tree(Card()), before) << "byte for byte and name for name";
}

// With No the run must leave everything where the error found it, so that the backup can still be
// used by hand.
TEST_F(SafeguardsOnTmpfsAsRoot, AFullCardAnsweredNoToTheRestoreKeepsTheBackupAsTheRunLeftIt)
{
    const auto earlier = Tree(Card() / "pellarn2");
    Answers = {TModalResult::Yes, TModalResult::No};
    // Three windows instead of four: without a restore there is no message about its result.
    Install(nullptr, 3);

    const std::vector<std::string> backups = BackupFolders();
    ASSERT_EQ(backups.size(), 1u);
    auto backedUp = earlier;
    backedUp["pellarn2.backup.nds"] = "old image";
    backedUp["pellarn2_DirectBoot.backup.nds"] = "old direct boot";
    // The backup holds the complete earlier installation, its root images under their backup
    // names, although the run that made it failed.
    EXPECT_EQ(Tree(Card() / backups[0]), backedUp);
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2/small.dat").string()), "small") << "the partial installation";
    // The old image was moved into the backup and the new one comes after the payload files, so at
    // the time of the error the card's root has neither.
    EXPECT_FALSE(testing::HostExists((Card() / "pellarn2.nds").string())) << "the images were not copied yet";
    EXPECT_TRUE(fs::is_directory(Card() / "pellmemo"));
}

// One language for the test below: Mode is the value of isJP, Name goes into the names of the test
// and the pictures, and the rest are the expected texts.
struct LanguageCase
{
    const char* Mode;
    const char* Name;
    const char* FreeSpace;
    const char* Restore;
    std::vector<std::string> Buttons; // the setup's own questions answer in the chosen language
};

class SafeguardLanguagesAsRoot : public SafeguardsOnTmpfsAsRoot,
                                 public ::testing::WithParamInterface<LanguageCase>
{
};

// Goes through the same full-card run as above in each language and checks both questions, texts
// and button labels alike.
TEST_P(SafeguardLanguagesAsRoot, TheQuestionsAreTitledWithTheApplicationTitleAndAnsweredInTheLanguage)
{
    const LanguageCase& c = GetParam();
    // Called while the question is still open, which is when a picture of the active modal window
    // can be taken. The text tells the two questions apart and so chooses the picture's name.
    BeforeAnswer = [&](const ShownDialog& shown) {
        if (shown.Kind == DialogKind::Question)
            SaveModalImage(std::string(shown.Text == c.Restore ? "restore-question-" : "free-space-") +
                           c.Name);
    };
    Answers = {TModalResult::Yes, TModalResult::Yes};
    Install(nullptr, 4, c.Mode);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[1].Text, c.FreeSpace);
    EXPECT_EQ(shown[1].Title, Title);
    // Labels are compared in order, Yes before No, with the "&" that marks the access key.
    EXPECT_EQ(shown[1].Buttons, c.Buttons);
    EXPECT_EQ(shown[3].Text, c.Restore);
    EXPECT_EQ(shown[3].Title, Title);
    EXPECT_EQ(shown[3].Buttons, c.Buttons);
}

// Japanese labels have no Latin letter to mark, so the access key is added in brackets. The same
// figures, 0.4 and 0.7, are expected in both languages.
INSTANTIATE_TEST_SUITE_P(
    Languages, SafeguardLanguagesAsRoot,
    ::testing::Values(LanguageCase{"0",
                                   "en",
                                   "The card has 0.4 MB free, the installation needs 0.7 MB. Install anyway?",
                                   "Put the earlier installation back?",
                                   {"&Yes", "&No"}},
                      LanguageCase{"1",
                                   "ja",
                                   "カードの空き容量は 0.4 MB ですが、\r\nインストールには 0.7 MB "
                                   "必要です。\r\nこのままインストールしますか？",
                                   "以前のインストールを元に戻しますか？",
                                   {"はい(&Y)", "いいえ(&N)"}}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.Name); });

// Whether the old files count as room depends on the backup option. Kept as a backup they go on
// using their space; removed, they give it to the new files.
TEST_F(SafeguardsOnTmpfsAsRoot, TheEarlierInstallationCountsAsFreedOnlyWhenItIsRemoved)
{
    // 300 KiB of earlier installation make room for the 300 KiB that the payload now holds.
    fs::remove(Payload() / "big/sounds.bin");
    WritePayload("big/sounds.bin", std::string(300 << 10, 'n'));
    // With these 300 KiB on a card of 512 KiB, less than 300 KiB is free. The new file fits only
    // if the old one goes.
    WriteHostFile((Card() / "pellarn2/big/sounds.bin").string(), std::string(300 << 10, 'o'));
    struct Case
    {
        const char* Name;
        bool Backup;
        bool Asked;
    };
    // With a backup, old and new together need 600 KiB and the question is due. Without one, the
    // new file takes the place of the old one.
    for (const Case& c : {Case{"backed up", true, true}, Case{"removed", false, false}}) {
        SCOPED_TRACE(c.Name);
        // Calls the measurement directly, with the payload's names given relative to its folder
        // and with backslashes.
        const std::optional<SpaceFigures> figures =
            MeasureSpace("C:\\prog\\pellarn2\\", {"small.dat", "big\\sounds.bin", "z.dat"}, "C:\\prog\\",
                         "E:\\", "E:\\pellarn2\\", c.Backup, "");
        // The measurement may return nothing, and the next line dereferences it, so the test stops
        // here in that case.
        ASSERT_TRUE(figures);
        EXPECT_EQ(!figures->Fits(), c.Asked);
    }
    // Unchecks the backup. One message is scripted and Answers is empty, so a question about space
    // would be reported as a failure.
    Install([](TMain& m) { UserClick(m.SetBackupChk); });
    EXPECT_EQ(ShownTexts().back().rfind("The installation was completed.", 0), 0u) << "nothing asked";
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2/big/sounds.bin").string()), std::string(300 << 10, 'n'));
}

// An update onto a card that stores one byte of big/sounds.bin wrong and says nothing.
class ReadBackThroughTheRunAsRoot : public InstallRunFixture
{
  protected:
    // sounds.bin has 20000 bytes so that the faults of the tests below, at byte 12345 or after
    // 15000 bytes, fall inside it.
    void SetUp() override
    {
        InstallRunFixture::SetUp();
        WriteImages();
        WritePayload("a.dat", "first");
        WritePayload("big/sounds.bin", std::string(20000, 's'));
        WritePayload("z.dat", "last");
    }
    // Takes the folder to write to, because tests fill the card through its backing folder before
    // E: points at the mounted card. There is one root image, so backups made from this have one
    // image too.
    void WriteEarlierInstallationAt(const fs::path& card)
    {
        WriteHostFile((card / "pellarn2/old.dat").string(), "old");
        WriteHostFile((card / "pellarn2/big/sounds.bin").string(), "old sounds");
        WriteHostFile((card / "pellarn2.nds").string(), "old image");
    }
};

// The copy itself reports no error, so only reading the file back can show the damage. The run
// must then stop, name the file and offer the restore.
TEST_F(ReadBackThroughTheRunAsRoot, ACopyTheCardAlteredStopsTheRunNamingTheFileAndIsPutBack)
{
    testing::FailingCard card({.AlteredName = "sounds.bin", .AlteredOffset = 12345});
    REQUIRE_CARD(card);
    WriteEarlierInstallationAt(card.Backing());
    // The trees before and after are read from the backing folder, not through the faulty card.
    const auto before = Tree(card.Backing());
    UseCard(card.Path());
    std::string captionAtError;
    // The caption is noted while the error is shown, because the window goes on changing once the
    // dialogs are answered.
    BeforeAnswer = [&](const ShownDialog& shown) {
        if (shown.Kind == DialogKind::Error) {
            captionAtError = mainWindow->Caption();
            SaveModalImage("read-back-error-en");
        }
    };
    // One answer is enough: the question about space is not expected here, only the one about the
    // restore.
    Answers = {TModalResult::Yes};
    Install(nullptr, 3);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3].Text, "The earlier installation was put back.");
    EXPECT_EQ(shown[1].Kind, DialogKind::Error);
    EXPECT_EQ(shown[1].Title, Title);
    EXPECT_EQ(shown[1].Text,
              "The file E:\\pellarn2\\big\\sounds.bin on the card does not hold what was written "
              "to it.\r\nThe card may be faulty or smaller than it claims.");
    // The test does not rely on the order of the list, so it looks up the file's place. Captions
    // count from 1: index 1 would give "Verify... 2 / 3".
    const auto big =
        std::find(mainWindow->InstallList.begin(), mainWindow->InstallList.end(), "big\\sounds.bin");
    EXPECT_EQ(captionAtError,
              "Verify... " + std::to_string(big - mainWindow->InstallList.begin() + 1) + " / 3");
    EXPECT_EQ(shown[2].Text, "Put the earlier installation back?");
    EXPECT_EQ(Tree(card.Backing()), before);
}

// Here the very first byte is wrong, and there is no earlier installation on the card.
TEST_F(ReadBackThroughTheRunAsRoot, TheErrorInJapanese)
{
    testing::FailingCard card({.AlteredName = "sounds.bin", .AlteredOffset = 0});
    REQUIRE_CARD(card);
    UseCard(card.Path());
    BeforeAnswer = [](const ShownDialog& shown) {
        if (shown.Kind == DialogKind::Error)
            SaveModalImage("read-back-error-ja");
    };
    Install(nullptr, 1, "1");

    // The drive dialog and the error. The question about the restore appears only when the run has
    // made a backup.
    ASSERT_EQ(ShownDialogs().size(), 2u) << "no backup, so nothing to put back";
    EXPECT_EQ(ShownDialogs()[1].Kind, DialogKind::Error);
    EXPECT_EQ(ShownTexts().back(),
              "カードのファイル E:\\pellarn2\\big\\sounds.bin に書き込んだ内容が正しく読み出せません。"
              "\r\nカードが故障しているか、表示より容量が小さい可能性があります.");
    // The run stopped during the read-back, so its last recorded caption is still one of that
    // pass.
    EXPECT_EQ(recorder->Steps.back().Caption.rfind("検証中… ", 0), 0u) << recorder->Steps.back().Caption;
}

// When the card is gone the restore cannot work. The user must then learn the name of the folder
// that still holds the old files.
TEST_F(ReadBackThroughTheRunAsRoot, ACardPulledOutBeforeTheRestoreSaysWhereTheBackupIs)
{
    // The limit is below the 20000 bytes of sounds.bin, so it is passed before the payload is
    // complete and the run ends in an error.
    testing::FailingCard card({.VanishAfterBytes = 15000});
    REQUIRE_CARD(card);
    WriteEarlierInstallationAt(card.Backing());
    const auto earlier = Tree(fs::path(card.Backing()) / "pellarn2");
    UseCard(card.Path());
    BeforeAnswer = [](const ShownDialog& shown) {
        if (shown.Kind == DialogKind::Message)
            SaveModalImage("restore-failed-en");
    };
    Answers = {TModalResult::Yes};
    Install(nullptr, 3);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3].Kind, DialogKind::Message);
    // Only the beginning is compared, since the rest of the folder's name comes from the time of
    // the run.
    EXPECT_EQ(shown[3].Text.rfind("The earlier installation could not be put back.\r\nIt is kept in "
                                  "E:\\pellarn2_Backup",
                                  0),
              0u)
        << shown[3].Text;
    // Looks in the backing folder, because the card can no longer be read through its mounted
    // path.
    const std::vector<std::string> backups = BackupFolders(card.Backing());
    ASSERT_EQ(backups.size(), 1u);
    // Everything from the drive letter to the end of the message must be the path of the one
    // backup folder, closing backslash included.
    EXPECT_EQ(shown[3].Text.substr(shown[3].Text.find("E:\\")), "E:\\" + backups[0] + "\\");
    auto backedUp = earlier;
    backedUp["pellarn2.backup.nds"] = "old image";
    EXPECT_EQ(Tree(fs::path(card.Backing()) / backups[0]), backedUp);
}

// A read-only file of the image's name in the earlier installation, on the FUSE card: the root image
// moves past it to its backup name, and neither the backup nor the restore touches that file.
class ImageNameInTheEarlierFolderAsRoot : public ReadBackThroughTheRunAsRoot
{
  protected:
    // Fills the card first and points E: at it last. The file inside the installation folder has
    // the same name as the root image but other content, so the two can be told apart later.
    void Prepare(testing::FailingCard& card)
    {
        WriteEarlierInstallationAt(card.Backing());
        const fs::path own = fs::path(card.Backing()) / "pellarn2/pellarn2.nds";
        WriteHostFile(own.string(), "mine");
        // Sets exactly these three bits and so takes away write permission. Replacing or deleting
        // this file would go against its read-only state.
        fs::permissions(own, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        UseCard(card.Path());
    }
};

TEST_F(ImageNameInTheEarlierFolderAsRoot, TheBackupKeepsItBesideTheMovedImage)
{
    // Made without options, so no fault is set and the run can complete.
    testing::FailingCard card;
    REQUIRE_CARD(card);
    Prepare(card);
    // The trees with modes also show a change of permissions, which matters here because the file
    // has to stay read-only.
    auto expected = testing::HostTreeWithModes(fs::path(card.Backing()) / "pellarn2");
    // The key "pellarn2.nds" is the image in the card's root; the user's file has the key
    // "pellarn2/pellarn2.nds" there. In the backup both stand side by side, the image as
    // pellarn2.backup.nds.
    expected["pellarn2.backup.nds"] = testing::HostTreeWithModes(card.Backing()).at("pellarn2.nds");
    Install(nullptr, 1);

    EXPECT_EQ(ShownTexts().back().rfind("The installation was completed.", 0), 0u) << ShownTexts().back();
    const std::vector<std::string> backups = BackupFolders(card.Backing());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(testing::HostTreeWithModes(fs::path(card.Backing()) / backups[0]), expected);
}

TEST_F(ImageNameInTheEarlierFolderAsRoot, PutBackTheCardHoldsWhatItHeldBefore)
{
    // The altered byte makes the read-back fail, which is the way to the question about the
    // restore.
    testing::FailingCard card({.AlteredName = "sounds.bin", .AlteredOffset = 12345});
    REQUIRE_CARD(card);
    Prepare(card);
    const auto before = testing::HostTreeWithModes(card.Backing());
    Answers = {TModalResult::Yes};
    Install(nullptr, 3);

    EXPECT_EQ(ShownTexts().back(), "The earlier installation was put back.");
    // Content and modes of the whole card must match, so the image has to return to the root and
    // the read-only file to its folder without taking each other's place.
    EXPECT_EQ(testing::HostTreeWithModes(card.Backing()), before);
}

// The card damages the file just as in the tests above. That the run still completes shows that
// the setting really leaves out the read-back.
TEST_F(ReadBackThroughTheRunAsRoot, TurnedOffInTheIniFileTheRunCompletesWithoutIt)
{
    testing::FailingCard card({.AlteredName = "sounds.bin", .AlteredOffset = 12345});
    REQUIRE_CARD(card);
    UseCard(card.Path());
    // Install adds this text to the [system] section as it is, so the line needs its own CRLF.
    iniKeys = "verify=0\r\n";
    Install(nullptr, 1);

    EXPECT_EQ(ShownTexts().back().rfind("The installation was completed.", 0), 0u);
    // npos from a search at position 0 means that the caption does not begin with "Verify".
    for (const ProgressStep& step : recorder->Steps)
        EXPECT_EQ(step.Caption.rfind("Verify", 0), std::string::npos) << step.Caption;
}

// The restore on its own, after a backup made as the run makes it and a partial installation.
class RestoreEarlierInstallationTest : public InstallRunFixture
{
  protected:
    // Makes the backup and returns the record that the restore works from. MemoCreated is left as
    // it is by default; a test that wants the memo folder to count as the run's own sets it.
    BackupRecord BackUp()
    {
        BackupRecord backup;
        backup.DriveRoot = "E:\\";
        backup.TargetDir = "E:\\pellarn2\\";
        backup.BackupDir = "E:\\pellarn2_Backup20240105-090307\\";
        backup.MemoFolder = "E:\\pellmemo\\";
        // The rename comes first because it creates the backup folder that the images are then
        // moved into.
        EXPECT_EQ(RenamePath(backup.TargetDir, backup.BackupDir), ErrorSuccess);
        // Called for both images whether they exist or not. What each call returns is kept in the
        // record, also for a card that had no images before the run.
        for (const char* image : {"pellarn2.nds", "pellarn2_DirectBoot.nds"})
            backup.Images.push_back(MoveImageIntoBackup(backup.DriveRoot, backup.BackupDir, image));
        return backup;
    }
    // What the run wrote before it stopped.
    void WritePartialInstallation()
    {
        // Uses the names of the old folder and images, so the restore finds each of its
        // destinations taken and has to clear them first.
        WriteHostFile((Card() / "pellarn2/new.dat").string(), "new");
        WriteHostFile((Card() / "pellarn2/extlink/new.plg").string(), "new plug-in");
        WriteHostFile((Card() / "pellarn2.nds").string(), "new image");
        WriteHostFile((Card() / "pellarn2_DirectBoot.nds").string(), "new direct boot");
    }
};

// Each case sets up a card, backs it up, adds a partial installation and restores. The card must
// then equal its first state, plus what the case says may stay.
TEST_F(RestoreEarlierInstallationTest, PutsTheCardBackAsItWasWhateverTheRunLeft)
{
    // A folder off the card that one case links to. If the restore followed the link while
    // deleting, the file in it would be lost.
    testing::TempFolder outside;
    WriteHostFile(outside / "mine.txt", "the user's");
    struct Case
    {
        const char* Name;
        std::function<void()> Before;              // the card before the run
        std::function<void(BackupRecord&)> During; // what the run did besides its partial installation
        std::map<std::string, std::string> Added;  // what the card holds beyond what it held before
    };
    const auto earlier = [this] { WriteEarlierInstallation(); };
    const auto nothing = [](BackupRecord&) {};
    // The memo folder is removed only if the run made it and it is empty; a memo written in the
    // meantime keeps it. The case without images checks that new images go when there are no old
    // ones to put back.
    const Case cases[] = {
        {"both images backed up", earlier, nothing, {}},
        {"no images before the run: the new ones go",
         [this] { WriteHostFile((Card() / "pellarn2/old.dat").string(), "old"); },
         nothing,
         {}},
        {"a memo folder the run made goes when empty",
         earlier,
         [this](BackupRecord& backup) {
             fs::create_directory(Card() / "pellmemo");
             backup.MemoCreated = true;
         },
         {}},
        {"a memo folder the run made stays when it holds a memo",
         earlier,
         [this](BackupRecord& backup) {
             WriteHostFile((Card() / "pellmemo/memo.txt").string(), "memo");
             backup.MemoCreated = true;
         },
         {{"pellmemo/", ""}, {"pellmemo/memo.txt", "memo"}}},
        {"a link in the partial installation is removed, not followed",
         earlier,
         [&](BackupRecord&) { fs::create_directory_symlink(outside.Path(), Card() / "pellarn2/linked"); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Empties the card, so that leftovers of one case do not count in the next.
        fs::remove_all(Card());
        fs::create_directories(Card());
        c.Before();
        // Read before BackUp, which renames the folder and moves the images away.
        auto expected = Tree(Card());
        expected.insert(c.Added.begin(), c.Added.end());
        BackupRecord backup = BackUp();
        WritePartialInstallation();
        // Runs after the partial installation is written, because the case with the link needs the
        // new pellarn2 folder to put it in.
        c.During(backup);

        EXPECT_EQ(RestoreEarlierInstallation(backup), RestoreOutcome::Restored);
        EXPECT_EQ(Tree(Card()), expected);
        // Checked after each case, though only the one with the link could reach this file.
        EXPECT_EQ(ReadHostFile(outside / "mine.txt"), "the user's");
    }
}

TEST_F(RestoreEarlierInstallationTest, ARestoreThatFailsLeavesTheBackupAndSaysWhere)
{
    WriteEarlierInstallation();
    const auto earlier = Tree(Card() / "pellarn2");
    BackupRecord backup = BackUp();
    WritePartialInstallation();
    // A read-only file keeps the partial installation's folder from being removed.
    WriteHostFile((Card() / "pellarn2/locked.dat").string(), "locked");
    chmod((Card() / "pellarn2/locked.dat").c_str(), 0444);

    // The partial folder cannot be cleared, so the old one cannot take its name again. The restore
    // has to report this and leave the backup complete, both images included.
    EXPECT_EQ(RestoreEarlierInstallation(backup), RestoreOutcome::Failed);
    auto backedUp = earlier;
    backedUp["pellarn2.backup.nds"] = "old image";
    backedUp["pellarn2_DirectBoot.backup.nds"] = "old direct boot";
    EXPECT_EQ(Tree(Card() / "pellarn2_Backup20240105-090307"), backedUp);
    // No run sets the language here, so the test does: 0 selects the English texts and 1 the
    // Japanese ones.
    SetMLType(0);
    EXPECT_EQ(RestoreResultText(backup, RestoreOutcome::Failed),
              "The earlier installation could not be put back.\r\nIt is kept in "
              "E:\\pellarn2_Backup20240105-090307\\");
    SetMLType(1);
    EXPECT_EQ(RestoreResultText(backup, RestoreOutcome::Failed),
              "以前のインストールを元に戻せませんでした。\r\nE:\\pellarn2_Backup20240105-090307\\ "
              "に残っています。");
}

class VerifyCopyTest : public testing::CardTest
{
  protected:
    // The text that the read-back of E:\card\NAME against E:\src\NAME raises; empty when it raises none.
    static std::string RaisedBy(const std::string& name)
    {
        // Catches RaisedError alone; an exception of another type would leave the function and
        // fail the test. An empty result means that VerifyCopy returned normally.
        try {
            VerifyCopy("E:\\src\\", "E:\\card\\", name);
        } catch (const RaisedError& error) {
            return error.what();
        }
        return "";
    }
};

// Copies of "0123456789"; a link or a FIFO on the card is never opened.
TEST_F(VerifyCopyTest, NamesTheCardsFileAndWhyItIsWrong)
{
    // Must come before the expected texts are built, since they are made in the language that is
    // set at that time.
    SetMLType(0);
    WriteHostFile(Host("src/same.bin"), "0123456789");
    fs::create_directories(Host("card"));
    const std::string copyPath = "E:\\card\\same.bin";
    const std::string copy = Host("card/same.bin");
    // A copy that cannot be read gets a text of its own, with the system's reason, distinct from
    // the one for wrong content.
    const std::string unreadable =
        "The file " + copyPath + " on the card cannot be read back: " + SystemErrorMessage(ErrorAccessDenied);
    struct Case
    {
        const char* Name;
        std::function<void()> MakeCopy;
        std::string Error; // empty: none
    };
    // A missing copy and a link count as wrong content even though the link leads to the right
    // bytes. Opening a FIFO to read would wait for a writer, so a read-back that opened it could
    // hang. The FIFO stays last because the Japanese check after the loop uses it again.
    const Case cases[] = {
        {"the same bytes", [&] { WriteHostFile(copy, "0123456789"); }, ""},
        {"one byte altered", [&] { WriteHostFile(copy, "0123456780"); }, CopyDiffersText(copyPath)},
        {"lost by the card", [] {}, CopyDiffersText(copyPath)},
        {"a link to the same bytes", [&] { fs::create_symlink(Host("src/same.bin"), copy); },
         CopyDiffersText(copyPath)},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(copy.c_str(), 0644), 0); }, unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the previous case's copy. On a link it removes the link and not the source behind
        // it, and it is no error when there is nothing to remove.
        fs::remove(copy);
        c.MakeCopy();
        EXPECT_EQ(RaisedBy("same.bin"), c.Error);
    }
    // A source that does not exist makes the read-back return quietly, which fits the copy pass
    // that skips such files.
    EXPECT_EQ(RaisedBy("gone.bin"), "") << "a source that is gone was not copied either";
    SetMLType(1);
    // The FIFO of the last case is still in place, so the same failure is now reported in
    // Japanese.
    EXPECT_EQ(RaisedBy("same.bin"),
              "カードのファイル " + copyPath + " を読み出せません: " + SystemErrorMessage(ErrorAccessDenied));
}

// Free space is rounded down and the need is rounded up, to tenths, so the question never makes
// the card look roomier than it is.
TEST(FreeSpaceFigures, AreRoundedSoThatTheyNeverFlatter)
{
    struct Case
    {
        uint64_t Bytes;
        const char* Down;
        const char* Up;
    };
    // A megabyte is 1048576 bytes, so a tenth is 104857.6. Three times 104857 is 314571, just
    // under three tenths (314572.8), which gives 0.2 down and 0.3 up. One byte over a whole
    // megabyte already gives 1.1 up. The last value does not fit in 32 bits.
    for (const Case& c : {Case{0, "0.0", "0.0"}, Case{1, "0.0", "0.1"}, Case{1048576, "1.0", "1.0"},
                          Case{1048577, "1.0", "1.1"}, Case{104857 * 3, "0.2", "0.3"},
                          Case{10ULL << 30, "10240.0", "10240.0"}}) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(FormatMegabytesRounded(c.Bytes, Rounding::Down, "."), c.Down);
        // The expected texts are written with a point. Swapping it for a comma here checks that
        // the separator passed in is the one used.
        std::string up = c.Up;
        up.replace(up.find('.'), 1, ",");
        EXPECT_EQ(FormatMegabytesRounded(c.Bytes, Rounding::Up, ","), up);
    }
}

} // namespace
} // namespace pellarn
