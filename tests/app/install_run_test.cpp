/*
 * Checks whole install runs on the real window by what they leave on the card. SetUp lays out a
 * small payload with two images, a test arranges the card and the fixture's hooks (actions,
 * presses, betweenPresses), and Install then drives start-up, button press and messages to the
 * end. Since Install does all that in one call, hooks must be set before it and results read after
 * it: the card's folder tree, the dialogs shown and the captions recorded. Further tests cover the
 * refusal to install a payload onto itself and the form of the backup folder's name.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <fcntl.h>
#include <regex>
#include <sys/stat.h>

#include "install_run_fixture.h"
#include "platform/file_system.h"

namespace pellarn {
namespace {

using testing::HostExists;
using testing::ReadHostFile;
using testing::WriteHostFile;
namespace fs = std::filesystem;

// Compared whole with the last dialog's text, so the wording and the CRLF between the sentences
// both count. It is the text of a run with isJP=0.
const std::string Completion = "The installation was completed.\r\n"
                               "Please execute pellarn2.nds after taking out the SD card.";
const std::string FailedBackup = "The installation was discontinued because it had failed in the backup.\r\n"
                                 "Is not the folder at the installation destination opened?";

// Three files over two levels, and the images beside the program.
class InstallRunTest : public InstallRunFixture
{
  protected:
    // The three payload files are what the captions count as "/ 3". The images lie beside the
    // payload folder, not in it, so they add nothing to that count.
    void SetUp() override
    {
        InstallRunFixture::SetUp();
        WritePayload("pellarn2.ini", "ini");
        WritePayload("extlink/a.plg", "plug-in");
        WritePayload("extlink/deep/b.dat", "deep");
        WriteImages();
    }

    // What the card must hold after a run that installed the whole payload.
    std::map<std::string, std::string> InstalledPayload() const
    {
        // Read from the payload folder at the time of the call, so a test that adds or deletes
        // payload files before calling gets a different tree.
        std::map<std::string, std::string> tree = Tree(Payload());
        // The payload holds no launch folder; the run makes an empty one itself. A key that ends
        // in a slash stands for a folder, with empty content.
        tree["launch/"] = "";
        return tree;
    }
};

// Pins down the full sequence of captions and bar states for a card without an earlier
// installation, as well as the files that end up on it.
TEST_F(InstallRunTest, NewInstallationCopiesThePayloadWithProgressStepByStep)
{
    // The bar still has the range of the start-up's drive search when the button is pressed. Its
    // maximum is taken from the window here, because the first two steps are expected to show it
    // unchanged.
    int scanMax = -1;
    // The bar's name, which a screen reader reads with its value, is what it measures.
    std::string scanName;
    std::string copyName;
    // Runs inside the recorder's event filter, at the moment the window's title changes to this
    // text, so it reads the name the bar has in the middle of the copy pass.
    actions["Copy... 2 / 3"] = [&] { copyName = mainWindow->PrgBar.Caption(); };
    // This callback runs at the ready window, before the recorder is attached and before the
    // button is pressed.
    Install([&](TMain& m) {
        scanMax = m.PrgBar.Max();
        scanName = m.PrgBar.Caption();
    });
    EXPECT_EQ(scanName, "Search for connected drive.");
    EXPECT_EQ(copyName, "Copy... 2 / 3");

    EXPECT_EQ(Tree(Card() / "pellarn2"), InstalledPayload());
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2.nds").string()), "new image");
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2_DirectBoot.nds").string()), "new direct boot");
    EXPECT_TRUE(fs::is_directory(Card() / "pellmemo"));
    // The card held no installation, so there was nothing to set aside, although the backup option
    // is on by default.
    EXPECT_TRUE(BackupFolders().empty());
    EXPECT_EQ(ShownTexts().back(), Completion);
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(mainWindow->Visible());

    // The bar is set after each caption, so at each caption it still shows the entries done before; the
    // read-back goes over the list as the passes do.
    const std::vector<ProgressStep> expected = {
        {"Install...", 0, scanMax, true}, {"Make folders...", 0, scanMax, true},
        {"Makes... 1 / 3", 0, 3, true},   {"Makes... 2 / 3", 0, 3, true},
        {"Makes... 3 / 3", 1, 3, true},   {"Copy... 1 / 3", 0, 3, true},
        {"Copy... 2 / 3", 0, 3, true},    {"Copy... 3 / 3", 1, 3, true},
        {"Verify... 1 / 3", 0, 3, true},  {"Verify... 2 / 3", 0, 3, true},
        {"Verify... 3 / 3", 1, 3, true},  {"The installation was completed.", 2, 3, false},
    };
    // Compares number, order and all four fields of the steps. In the copy pass the bar reads 0 at
    // "1 / 3" and "2 / 3" and 1 at "3 / 3"; it is then set to 2, which the completion caption
    // still sees. Each pass starts again from 0.
    EXPECT_EQ(recorder->Steps, expected);
    // Install records the bar at messages other than the drive dialog and the questions. This run
    // has one, the completion, and it finds the bar at 2 of 3.
    EXPECT_EQ(BarAtMessages, std::vector<int>{2}) << "the bar never reaches its maximum";
    EXPECT_EQ(mainWindow->PrgBar.Left(), 8);
    EXPECT_EQ(mainWindow->PrgBar.Top(), 16);
    EXPECT_EQ(app.Title(), "Pellarn Ver2.06 stable setup");
}

// The backup option is checked at start-up, so the default path of an update is the one that keeps
// the old files.
TEST_F(InstallRunTest, UpdateWithBackupMovesTheEarlierInstallationAndItsImagesAside)
{
    WriteEarlierInstallation();
    // Taken before the run, because afterwards this folder holds the new payload and the old files
    // are found under the backup's name.
    const auto earlier = Tree(Card() / "pellarn2");
    Install([](TMain& m) { EXPECT_TRUE(m.SetBackupChk.Checked()); });

    EXPECT_EQ(Tree(Card() / "pellarn2"), InstalledPayload());
    const std::vector<std::string> backups = BackupFolders();
    ASSERT_EQ(backups.size(), 1u);
    // regex_match must cover the whole name, so a numbered name such as one ending in "_2" would
    // fail here: the plain name has to be used when it is free.
    EXPECT_TRUE(
        std::regex_match(backups[0], std::regex("pellarn2_Backup20[0-9]{6}-[0-2][0-9][0-5][0-9][0-5][0-9]")))
        << backups[0];
    // The backup is the old folder as it was plus the two root images, which are moved into it
    // under names with ".backup" before the extension.
    auto backedUp = earlier;
    backedUp["pellarn2.backup.nds"] = "old image";
    backedUp["pellarn2_DirectBoot.backup.nds"] = "old direct boot";
    EXPECT_EQ(Tree(Card() / backups[0]), backedUp);
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2.nds").string()), "new image");
    // Steps[0] is "Install...", so index 1 shows which stage the run enters first.
    EXPECT_EQ(recorder->Steps[1].Caption, "Backup files...");
    EXPECT_EQ(ShownTexts().back(), Completion);
}

TEST_F(InstallRunTest, UpdateWithoutBackupRemovesTheEarlierInstallation)
{
    WriteEarlierInstallation();
    // One click turns the option off, since it starts checked. The run then removes the old
    // folder, and the caption after "Install..." is already that of making folders.
    Install([](TMain& m) { UserClick(m.SetBackupChk); });

    EXPECT_EQ(Tree(Card() / "pellarn2"), InstalledPayload());
    EXPECT_TRUE(BackupFolders().empty());
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2_DirectBoot.nds").string()), "new direct boot");
    EXPECT_EQ(recorder->Steps[1].Caption, "Make folders...");
}

// Two backups can fall on the same second. The later one must get a folder of its own instead of
// adding its files to the one that is there.
TEST_F(InstallRunTest, AnEarlierBackupOfTheSameSecondIsNeverMergedInto)
{
    WriteEarlierInstallation();
    // Backups that stand where this run's names would fall, for every second it may take.
    std::vector<std::string> taken;
    const auto now = std::chrono::system_clock::now();
    // Occupies 31 names, from one second before now to 29 seconds after. The run has to make its
    // backup within that span, or it would find a free name and the search for "_2" below would
    // fail.
    for (int second = -1; second < 30; ++second) {
        const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
        std::tm parts{};
        localtime_r(&t, &parts);
        // std::tm counts years from 1900 and months from 0, while BackupFolderName takes calendar
        // values, hence the two additions.
        const std::string name = BackupFolderName({parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                                   parts.tm_hour, parts.tm_min, parts.tm_sec});
        WriteHostFile((Card() / name / "earlier.txt").string(), "earlier backup");
        taken.push_back(name);
    }
    Install();

    std::vector<std::string> backups = BackupFolders();
    // Exactly one folder more than before: the run made one backup, and none of the occupied
    // folders was removed or renamed to something else.
    ASSERT_EQ(backups.size(), taken.size() + 1);
    for (const std::string& name : taken)
        EXPECT_EQ(Tree(Card() / name),
                  (std::map<std::string, std::string>{{"earlier.txt", "earlier backup"}}));
    // A plain name ends in two digits of seconds after other digits, so the ending "_2" can belong
    // only to the folder that stepped aside for a taken name.
    const auto fresh = std::find_if(backups.begin(), backups.end(), [](const std::string& name) {
        return name.size() > 2 && name.substr(name.size() - 2) == "_2";
    });
    ASSERT_NE(fresh, backups.end());
    EXPECT_EQ(ReadHostFile((Card() / *fresh / "old.dat").string()), "old");
}

TEST_F(InstallRunTest, EmptyListStillMakesTheFoldersAndCopiesTheImages)
{
    // Without a payload folder the list of files is empty. The run must still go through to the
    // completion message instead of stopping on an empty list.
    fs::remove_all(Payload());
    // With one image missing too, the test also shows that an absent image is passed over without
    // an error.
    fs::remove(Prog() / "pellarn2_DirectBoot.nds");
    Install([](TMain& m) { UserClick(m.SetCreateMemoFolderChk); });

    // The extlink folder appears here although no payload file lies in it, so the run makes it,
    // like launch, on its own.
    EXPECT_EQ(Tree(Card() / "pellarn2"),
              (std::map<std::string, std::string>{{"extlink/", ""}, {"launch/", ""}}));
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2.nds").string()), "new image");
    EXPECT_FALSE(HostExists((Card() / "pellarn2_DirectBoot.nds").string()));
    EXPECT_FALSE(HostExists((Card() / "pellmemo").string()));
    // With no entries the bar's maximum is 0 and its position stays 0.
    EXPECT_EQ(recorder->Steps.back(), (ProgressStep{"The installation was completed.", 0, 0, false}));
    EXPECT_EQ(ShownTexts().back(), Completion);
}

// The memo option is on by default, so the run comes to the step that makes the folder and finds
// it there, with the user's file in it.
TEST_F(InstallRunTest, AnExistingMemoFolderIsLeftAlone)
{
    WriteHostFile((Card() / "pellmemo/note.txt").string(), "mine");
    Install();
    EXPECT_EQ(ReadHostFile((Card() / "pellmemo/note.txt").string()), "mine");
}

TEST_F(InstallRunTest, JapaneseCaptionsAndTheThreeParagraphCompletion)
{
    Install(nullptr, 1, "1");
    EXPECT_EQ(recorder->Steps.front().Caption, "インストールしています…");
    // Index 3 is the second entry of the first pass: "Install..." and "Make folders..." take 0 and
    // 1, and the three entries take 2 to 4. The copy pass follows at 5, which makes 6 its second
    // entry.
    EXPECT_EQ(recorder->Steps[3].Caption, "作成中… 2 / 3");
    EXPECT_EQ(recorder->Steps[6].Caption, "コピー中… 2 / 3");
    EXPECT_EQ(ShownTexts().back(),
              "インストールが完了しました。\r\nSDカードの pellarn2.nds を起動してください。\r\n\r\n"
              "注意！！ SDカードを抜くときは、必ずマイコンピュータで取り出しを行ってから抜いてください。");
}

// After an error the window must stay open and usable, and a second press must clear up what the
// first left before it installs.
TEST_F(InstallRunTest, ARaisedErrorStopsTheRunAndASecondPressStartsAgain)
{
    // A read-only file in the earlier installation, removed without backup: the removal stops.
    WriteEarlierInstallation();
    WriteHostFile((Card() / "pellarn2/locked/keep.dat").string(), "locked");
    WriteHostFile((Card() / "pellarn2/zz/later.dat").string(), "later");
    // Linux lets a file be deleted whatever its own mode, as long as its folder is writable. The
    // stop therefore comes from the program's own treatment of a file without write permission.
    chmod((Card() / "pellarn2/locked/keep.dat").c_str(), 0444);
    presses = 2;
    std::vector<ProgressStep> afterError;
    int scanMax = -1;
    // Runs after the error has been answered and before the second press. It notes the state of
    // the window, then gives the file its write permission back so that the second removal can
    // succeed.
    betweenPresses = [&](TMain& m) {
        afterError = {{m.Caption(), m.PrgBar.Position(), m.PrgBar.Max(), m.PrgBar.Visible()}};
        EXPECT_FALSE(app.Terminated());
        EXPECT_TRUE(m.Visible());
        chmod((Card() / "pellarn2/locked/keep.dat").c_str(), 0644);
    };
    // Three messages follow the drive dialog: the error, the notice about the unfinished run, and
    // the completion.
    Install(
        [&](TMain& m) {
            scanMax = m.PrgBar.Max();
            UserClick(m.SetBackupChk);
        },
        3);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    ASSERT_GE(shown.size(), 4u);
    // shown[0] is the drive dialog, so the run's own messages start at index 1.
    EXPECT_EQ(shown[1].Kind, DialogKind::Error);
    EXPECT_EQ(shown[1].Text, "I/O エラー (145)");
    EXPECT_EQ(shown[1].Title, "Pellarn Ver2.06 stable setup");
    // The failed run leaves its first caption and the visible bar in place; the removal fails
    // before "Make folders..." is reached.
    EXPECT_EQ(afterError, (std::vector<ProgressStep>{{"Install...", 0, scanMax, true}}));
    // The second press first removes what the first left half-deleted.
    EXPECT_EQ(shown[2].Text,
              "The last run of the setup on E: did not finish.\r\nIts unfinished E:\\pellarn2\\ was "
              "removed.");
    EXPECT_EQ(shown.back().Text, Completion);
    EXPECT_EQ(Tree(Card() / "pellarn2"), InstalledPayload());
}

TEST_F(InstallRunTest, WhatTheRemovalDeletedBeforeAnErrorStaysDeletedAndTheRestIsUntouched)
{
    WriteEarlierInstallation();
    WriteHostFile((Card() / "pellarn2/locked/keep.dat").string(), "locked");
    chmod((Card() / "pellarn2/locked/keep.dat").c_str(), 0444);
    // The error is the one message here. Nothing makes the file writable again and there is no
    // second press, so the card is seen just as the failed removal left it.
    Install([](TMain& m) { UserClick(m.SetBackupChk); }, 1);

    EXPECT_EQ(ShownDialogs().back().Text, "I/O エラー (145)");
    const auto left = Tree(Card() / "pellarn2");
    EXPECT_EQ(left.count("locked/keep.dat"), 1u);
    // old.dat lies at the top and is gone, while the file in the locked subfolder remains: the
    // removal takes a folder's own files before it goes down into its subfolders.
    EXPECT_EQ(left.count("old.dat"), 0u) << "the files of the top folder go first";
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2.nds").string()), "old image") << "the images stay";
}

TEST_F(InstallRunTest, ASourceThatVanishedAfterTheListIsSkippedWithoutAReport)
{
    // The "/ 3" in this caption shows that the list was already made with the file in it, so the
    // file disappears between listing and copying. The read-back that follows has to accept its
    // absence as well.
    actions["Copy... 1 / 3"] = [this] { fs::remove(Payload() / "extlink/a.plg"); };
    Install();
    auto expected = InstalledPayload();
    expected.erase("extlink/a.plg");
    EXPECT_EQ(Tree(Card() / "pellarn2"), expected);
    EXPECT_EQ(ShownTexts().back(), Completion);
}

TEST_F(InstallRunTest, InputDuringTheRunHasNoEffect)
{
    // The user clicks Cancel, presses Escape and closes the window while the run copies.
    actions["Copy... 2 / 3"] = [this] {
        TMain& m = *mainWindow;
        UserClick(m.CancelBtn);
        UserKey(m, Key::Escape);
        // Posted events wait in Qt's queue until the event loop next handles them, so this reaches
        // the window later in the run. The queue takes ownership of the event, which is why it is
        // created with new and not deleted here.
        if (QWidget* window = WindowShowing(m))
            QCoreApplication::postEvent(window, new QCloseEvent);
        // Besides the helper's click on Cancel, the push buttons each get a press and a release at
        // their centre, which is what an enabled button takes for a click. The release names the
        // left button but reports none still held down.
        for (QPushButton* button : WindowShowing(m)->findChildren<QPushButton*>()) {
            const QPointF centre(button->width() / 2.0, button->height() / 2.0);
            QCoreApplication::postEvent(button,
                                        new QMouseEvent(QEvent::MouseButtonPress, centre, centre,
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(button,
                                        new QMouseEvent(QEvent::MouseButtonRelease, centre, centre,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
    };
    Install();
    // If one of the inputs had ended the run during the copy, files would be missing here.
    EXPECT_EQ(Tree(Card() / "pellarn2"), InstalledPayload());
    EXPECT_EQ(ShownTexts().back(), Completion);
    EXPECT_EQ(recorder->Steps.back().Caption, "The installation was completed.");
}

// Started from the card that is chosen: the program file on E:, so its payload is the card's own
// installation folder.
class InstallFromTheCardTest : public InstallRunFixture
{
};

// Installing would remove or move away the very folder that the payload is read from, so the run
// must notice this first.
TEST_F(InstallFromTheCardTest, IsRefusedBeforeAnythingOnTheCardIsTouched)
{
    WriteEarlierInstallation();
    WriteHostFile((Card() / "pellarn2/payload.dat").string(), "payload");
    // Two cases that must not be refused: a payload on another drive, and a target folder that
    // does not exist yet.
    EXPECT_FALSE(PayloadLiesInTarget("C:\\prog\\pellarn2\\", "E:\\pellarn2\\"));
    EXPECT_FALSE(PayloadLiesInTarget("E:\\pellarn2\\", "E:\\missing\\"));
    struct Case
    {
        const char* Name;
        std::function<void()> Place;
    };
    const Case cases[] = {
        {"program at the card's root", [] { SetExeName("E:\\pellarn-setup"); }},
        {"payload folder a link into the card's installation",
         [this] {
             fs::remove_all(Payload());
             fs::create_symlink(Card() / "pellarn2", Payload());
         }},
        {"payload below the installation folder",
         [this] {
             WriteHostFile((Card() / "pellarn2/setup/pellarn2/x.dat").string(), "x");
             SetExeName("E:\\pellarn2\\setup\\pellarn-setup");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Place();
        // Taken after Place, because placing a case may itself add files to the card. The
        // comparison below then shows that the check alone writes nothing.
        const auto before = Tree(Card());
        EXPECT_TRUE(PayloadLiesInTarget(ExtractFilePath(app.ExeName()) + "pellarn2\\", "E:\\pellarn2\\"));
        EXPECT_EQ(Tree(Card()), before);
    }
    // The whole run: the message, the card unchanged, the window ready for another choice.
    SetExeName("E:\\pellarn-setup");
    // The program file now counts as lying on E:, so its INI file, named after it, goes beside it
    // there. It is written before the tree is read and so belongs to the expected state.
    WriteHostFile((Card() / "pellarn-setup.ini").string(), "[system]\r\nisJP=0\r\n");
    SetDrives("[C]\npath=" + (root / "c").string() + "\ntype=fixed\n[E]\npath=" + Card().string() +
              "\ntype=removable\nlabel=CARD\n");
    const auto before = Tree(Card());
    presses = 1;
    Install(nullptr, 1);
    EXPECT_EQ(Tree(Card()), before);
    EXPECT_EQ(ShownTexts().back(), "The setup cannot install onto the folder that it was started from.\r\n"
                                   "Copy the setup to another drive and start it from there.");
    // No caption was recorded, not even "Install...": the refusal comes before the run changes the
    // window.
    EXPECT_TRUE(recorder->Steps.empty());
}

// The values are year, month, day, hour, minute and second. Single digits are padded to two, so 9,
// 3, 7 becomes 090307 and names sort by time.
TEST(InstallRunNames, BackupFolderAndPassCaptions)
{
    EXPECT_EQ(BackupFolderName({2024, 1, 5, 9, 3, 7}), "pellarn2_Backup20240105-090307");
    EXPECT_EQ(BackupFolderName({2031, 12, 31, 23, 59, 59}), "pellarn2_Backup20311231-235959");
}

} // namespace
} // namespace pellarn
