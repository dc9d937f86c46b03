/*
 * Runs the setup program in-process from its start-up tick to its end and checks what the user
 * would see on each way through. A test prepares the ini file and the drive table, queues one
 * answer per expected modal window, then calls RunProgram, which plays the answers while the event
 * loop runs. Checks inside an answer see the main window halfway through start-up; those in the
 * callback see it after the chosen drive has been presented; those after RunProgram see what the
 * ended run left behind. The order of preparation matters, since answers queued after RunProgram
 * would come too late.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "startup_fixture.h"
#include "support/test_drives.h"
#include "text/split_ml_testing.h"

namespace pellarn {
namespace {

// Expected both as the main window's caption in either language and as the title of the drive
// dialog and the message and error windows.
const char* const Title = "Pellarn Ver2.06 stable setup";

// The captions of the main window after the captions are resolved, in the order of resolution, then
// those that stay as stored until later stages.
std::vector<std::string> CaptionsOf(TMain& m)
{
    // Nineteen captions, compared by position with EnglishCaptions and JapaneseCaptions. A control
    // added or moved here has to be added or moved in both lists, or every later entry is compared
    // with the wrong text.
    return {m.CancelBtn.Caption(),
            m.MoreChk.Caption(),
            m.CustomGrp.Caption(),
            m.SetCreateMemoFolderChk.Caption(),
            m.SetInstallExtLinkChk.Caption(),
            m.SetInstallTextEditorChk.Caption(),
            m.SetInstallSoftMIDIChk.Caption(),
            m.SetInstallLaunchAppChk.Caption(),
            m.Set101FRAChk.Caption(),
            m.Set866RUSChk.Caption(),
            m.Set932JPNChk.Caption(),
            m.Set936CHSChk.Caption(),
            m.Set949KORChk.Caption(),
            m.Set950CHTChk.Caption(),
            m.Caption(),
            m.OKBtn.Caption(),
            m.SetBackupChk.Caption(),
            m.InstallLbl.Caption(),
            m.RequestFreeSpaceLbl.Caption()};
}

// State while the drive dialog is open, not the final one. The OK button and the backup check box
// still carry Japanese text in an English run, because their captions are set when the chosen
// drive is presented; the OK button then becomes "Install" or "Update".
const std::vector<std::string> EnglishCaptions = {"Cancel",
                                                  "Open more.",
                                                  "More settings.",
                                                  "If /pellmemo folder does not exist, I makes it.",
                                                  "The plug-in (/extlink) is installed.",
                                                  "The text editor plug-in is installed too.",
                                                  "Software MIDI sound banks is installed.",
                                                  "Accessories (/launch) are installed.",
                                                  "101 FRA Français language support.",
                                                  "866 RUS Russian language support.",
                                                  "932 JPN Japanese language support.",
                                                  "936 CHS Chinese simplified language support.",
                                                  "949 KOR Korean language support.",
                                                  "950 CHT Chinese traditional language support.",
                                                  Title,
                                                  "インストール",
                                                  "インストール済みファイルをバックアップする",
                                                  "Search for connected drive.",
                                                  "RequestFreeSpaceLbl"};

// The OK button's text here equals its final text for a new installation, so in Japanese that
// caption alone cannot tell whether the drive has been presented yet.
const std::vector<std::string> JapaneseCaptions = {"キャンセル",
                                                   "詳細設定を開く",
                                                   "詳細設定",
                                                   "メモ帳フォルダ(/pellmemo)がなければ作成する。",
                                                   "プラグイン(/extlink)をインストールする。(約8MByte)",
                                                   "テキストエディタプラグインもインストールする。",
                                                   "ソフトMIDI音源をインストールする。(約14MByte)",
                                                   "アクセサリ(/launch)をインストールする。(約3MByte)",
                                                   "101 FRA フランス語サポート (約1MByte)",
                                                   "866 RUS ロシア語サポート (約1MByte)",
                                                   "932 JPN 日本語サポート (約7MByte)",
                                                   "936 CHS 両体中文サポート (約14MByte)",
                                                   "949 KOR 韓国語サポート (約11MByte)",
                                                   "950 CHT 繁體中文サポート (約1MByte)",
                                                   Title,
                                                   "インストール",
                                                   "インストール済みファイルをバックアップする",
                                                   "インストール可能なドライブを探しています。",
                                                   "RequestFreeSpaceLbl"};

// FRA, RUS, JPN, CHS, KOR, CHT.
std::vector<bool> LanguagePacks(TMain& m)
{
    // The order has to match RunCase::packs. An English run starts with everything but 932 JPN
    // ticked, a Japanese run with 932 JPN alone.
    return {m.Set101FRAChk.Checked(), m.Set866RUSChk.Checked(), m.Set932JPNChk.Checked(),
            m.Set936CHSChk.Checked(), m.Set949KORChk.Checked(), m.Set950CHTChk.Checked()};
}

// One start-up with its input (language, state of the card) and the presentation expected from it.
// The cases fill it by position, so a new member belongs at the end with a default value, or the
// existing cases shift.
struct RunCase
{
    // Becomes the suffix of the test's name, so it has to be unique and made of letters and
    // digits, without spaces or dashes.
    const char* name;
    int isJP;
    bool cardHoldsInstallation;
    // Points to one of the two lists at namespace scope, which outlive the test parameters.
    const std::vector<std::string>* captions;
    std::vector<bool> packs;
    std::string okCaption;
    std::string infoText; // InstallLbl's in the new-install presentation, SetBackupChk's in the update one
    // The mark of a run that did not finish, at the card's root, and whether its recovery removes the
    // installation folder: the run then installs anew and the drive is presented so.
    std::string mark = "";
    // Has a meaning together with a mark and an installation on the card. It turns the expected
    // presentation from update to new installation.
    bool markedFolderGoes = false;
    std::string driveCaption = ""; // the drive dialog's OK button; unchecked when empty
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages; without it the parameter would appear as a dump of bytes.
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupRun : public StartupFixture, public ::testing::WithParamInterface<RunCase>
{
};

// The drive dialog's answer checks the state before a drive is chosen, the callback the state
// after it. Both stages are needed, because several captions and check boxes change in between.
TEST_P(StartupRun, LeadsFromTheIniLanguageToTheChosenDriveAndItsPresentation)
{
    const RunCase& c = GetParam();
    WriteIni("[system]\r\nisJP=" + std::to_string(c.isJP) + "\r\n");
    if (c.cardHoldsInstallation) {
        std::filesystem::create_directories(root / "e" / "pellarn2");
        // The length of 4 is given because the content holds zero bytes. Taken as a plain C string
        // it would end after its first byte.
        pellarn::testing::WriteHostFile((root / "e" / "pellarn2" / "version.dat").string(),
                                        std::string("\x07\x00\x00\x02", 4));
    }
    // The mark lies at the card's root beside pellarn2, not in it, so it is still there when that
    // folder is removed.
    if (!c.mark.empty())
        pellarn::testing::WriteHostFile((root / "e" / "pellarn2_Unfinished.txt").string(), c.mark);
    // The backup folder that a mark names stands on the card, holding the earlier installation.
    if (const size_t named = c.mark.find("backup="); named != std::string::npos) {
        // Cuts out the text between "backup=" (7 characters) and the end of its line. In
        // "stage=install\r\nbackup=pellarn2_Backup20240105-090307\r\n", named is 15, the name
        // starts at 22 and '\r' stands at 52, which gives 52 - 15 - 7 = 30 characters. The line
        // "stage=backup" is not taken for the key, because no '=' follows the word there.
        const std::string folder = c.mark.substr(named + 7, c.mark.find('\r', named) - named - 7);
        pellarn::testing::WriteHostFile((root / "e" / folder / "old.dat").string(), "old");
    }
    // Recovery comes before the presentation, so an installation that it removes no longer counts.
    // With a folder on the card and markedFolderGoes set, this is true && !true, a new
    // installation.
    const bool update = c.cardHoldsInstallation && !c.markedFolderGoes;

    // Runs inside app.Run() while the dialog is open. RunProgram has set mainWindow by then, and
    // the captured locals are still alive because RunProgram returns before the test does.
    script.Then([&](const ShownDialog& shown) {
        TMain& m = *mainWindow;
        EXPECT_EQ(shown.Kind, DialogKind::Form);
        EXPECT_EQ(shown.Title, Title);
        EXPECT_EQ(CaptionsOf(m), *c.captions);
        EXPECT_EQ(LanguagePacks(m), c.packs);
        EXPECT_FALSE(m.PrgBar.Visible());
        EXPECT_FALSE(m.InstallLbl.Visible());
        // The drive scan has set this maximum by now. LanguageDialogLeft relies on the same number
        // to show that no scan took place.
        EXPECT_EQ(m.PrgBar.Max(), 26);
        EXPECT_EQ(m.ClientHeight(), 81);
        EXPECT_EQ(DrvSel().SelDrive(), "E:"); // the last listed drive
        // The four cases without a mark leave driveCaption empty and skip this check.
        if (!c.driveCaption.empty()) {
            EXPECT_EQ(DrvSel().BitBtn1.Caption(), c.driveCaption);
        }
        shown.Press(TModalResult::OK);
    });
    // Reached after the start-up handler has returned and only if the program was not told to end,
    // so a drive has been chosen and presented here.
    RunProgram([&](TMain& m) {
        EXPECT_EQ(m.SourceDir(), "C:\\prog\\pellarn2\\");
        EXPECT_EQ(m.DriveRoot(), "E:\\");
        EXPECT_EQ(m.TargetDir(), "E:\\pellarn2\\");
        EXPECT_EQ(m.IsUpdate(), update);
        EXPECT_EQ(m.OKBtn.Caption(), c.okCaption);
        EXPECT_EQ(m.Caption(), Title);
        // The two presentations exclude each other: an update shows the backup check box, already
        // ticked, and hides the label; a new installation shows the label and leaves the hidden
        // check box unticked, so that no backup is asked for.
        if (update) {
            EXPECT_FALSE(m.InstallLbl.Visible());
            EXPECT_TRUE(m.SetBackupChk.Visible());
            EXPECT_TRUE(m.SetBackupChk.Checked());
            EXPECT_EQ(m.SetBackupChk.Caption(), c.infoText);
        } else {
            EXPECT_FALSE(m.SetBackupChk.Visible());
            EXPECT_FALSE(m.SetBackupChk.Checked());
            EXPECT_TRUE(m.InstallLbl.Visible());
            EXPECT_EQ(m.InstallLbl.Caption(), c.infoText);
            EXPECT_EQ(m.InstallLbl.Left(), 8);
            EXPECT_EQ(m.InstallLbl.Top(), 16);
        }
        // Ends the event loop. Without it app.Run() would go on waiting and RunProgram would not
        // return.
        UserKey(m, Key::Escape);
    });
    // The drive dialog is the sole modal window even when a mark was found: recovery neither asks
    // nor reports through a window of its own.
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{Title});
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(mainWindow->Visible());
}

// The first four cases cross the two languages with an empty card and an installed one. The other
// three add the mark of an unfinished run, whose stage and backup name decide whether pellarn2 is
// removed or kept for an update.
INSTANTIATE_TEST_SUITE_P(
    Presentations, StartupRun,
    ::testing::Values(RunCase{"EnglishNewInstall",
                              0,
                              false,
                              &EnglishCaptions,
                              {true, true, false, true, true, true},
                              "Install",
                              "Newly installs in the drive E:\\."},
                      RunCase{"EnglishUpdate",
                              0,
                              true,
                              &EnglishCaptions,
                              {true, true, false, true, true, true},
                              "Update",
                              "The file that has been installed in E:\\ is backup."},
                      RunCase{"JapaneseNewInstall",
                              1,
                              false,
                              &JapaneseCaptions,
                              {false, false, true, false, false, false},
                              "インストール",
                              "ドライブ E:\\ に新規インストールを行います。"},
                      RunCase{"JapaneseUpdate",
                              1,
                              true,
                              &JapaneseCaptions,
                              {false, false, true, false, false, false},
                              "アップデート",
                              "E:\\ にインストール済のファイルをバックアップする。"},
                      // The half-written folder of a run without backup goes first.
                      RunCase{"EnglishInterruptedRunRemovesTheFolder",
                              0,
                              true,
                              &EnglishCaptions,
                              {true, true, false, true, true, true},
                              "Install",
                              "Newly installs in the drive E:\\.",
                              "stage=install\r\nend\r\n",
                              true,
                              "Newly installed to E:."},
                      RunCase{"JapaneseInterruptedRunWithItsBackupKept",
                              1,
                              true,
                              &JapaneseCaptions,
                              {false, false, true, false, false, false},
                              "インストール",
                              "ドライブ E:\\ に新規インストールを行います。",
                              "stage=install\r\nbackup=pellarn2_Backup20240105-090307\r\nend\r\n",
                              true,
                              "E: に新規インストールする"},
                      // Cut off before its backup folder was made: pellarn2\ is
                      // the earlier installation, and the run backs it up.
                      RunCase{"EnglishInterruptedBeforeTheBackup",
                              0,
                              true,
                              &EnglishCaptions,
                              {true, true, false, true, true, true},
                              "Update",
                              "The file that has been installed in E:\\ is backup.",
                              "stage=backup\r\nbackup=pellarn2_Backup20240105-090307\r\nend\r\n",
                              false,
                              "Ver2.05 of E: is updated."}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

using StartupTest = StartupFixture;

// Moving the controls between clicks shows that the height is worked out anew at each toggle. With
// a constant pair the last two heights would again be 385 and 81.
TEST_F(StartupTest, MoreToggleComputesTheHeightFromTheControls)
{
    WriteIni("[system]\r\nisJP=0\r\n");
    script.ThenPress(TModalResult::OK);
    std::vector<int> heights;
    RunProgram([&](TMain& m) {
        EXPECT_EQ(m.ClientWidth(), 321);
        heights.push_back(m.ClientHeight());
        UserClick(m.MoreChk);
        heights.push_back(m.ClientHeight());
        UserClick(m.MoreChk);
        heights.push_back(m.ClientHeight());
        // Moved while the window is collapsed; the new bounds take effect at the next toggles.
        m.CustomGrp.SetBounds(8, 100, 305, 289);
        m.OKBtn.SetBounds(120, 50, 97, 25);
        UserClick(m.MoreChk);
        heights.push_back(m.ClientHeight());
        UserClick(m.MoreChk);
        heights.push_back(m.ClientHeight());
        EXPECT_EQ(m.ClientWidth(), 321);
        UserClick(m.CancelBtn);
    });
    // The height is the lower edge of the lowest control in view plus 8. After the move the open
    // window gives 100 + 289 + 8 = 397 from CustomGrp, and the collapsed one 50 + 25 + 8 = 83 from
    // OKBtn.
    EXPECT_EQ(heights, (std::vector<int>{81, 385, 81, 397, 83}));
    EXPECT_TRUE(app.Terminated());
}

TEST_F(StartupTest, EnterPressesTheInstallButtonUnlessAnotherButtonHasTheFocus)
{
    WriteIni("[system]\r\nisJP=0\r\n");
    script.ThenPress(TModalResult::OK);
    int installs = 0;
    RunProgram([&](TMain& m) {
        // Replaces the real handler, so that Enter counts a press instead of starting an
        // installation.
        m.OKBtn.OnClick = [&](TObject*) { ++installs; };
        UserKey(m, Key::Enter);
        EXPECT_EQ(installs, 1);
        EXPECT_FALSE(app.Terminated());
        UserKey(m, Key::Tab); // on to CancelBtn, next in the tab order
        // Enter now goes to the focused Cancel button and ends the run, so the count stays at 1
        // and no Escape is needed.
        UserKey(m, Key::Enter);
    });
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(app.Terminated());
}

// No ini file is written here, which is what makes the language dialog appear before the drive
// dialog.
TEST_F(StartupTest, LanguageDialogChoiceIsSavedAndTheRunGoesOnInEnglish)
{
    script.Then([&](const ShownDialog& shown) {
        TSelML& selML = SelMLForm();
        EXPECT_EQ(shown.Title, "Select Language");
        EXPECT_TRUE(selML.JPRadioBtn.Checked());
        UserClick(selML.ENRadioBtn);
        // A click on the label ticks the check box beside it, as the next check shows.
        UserClick(selML.Label3);
        EXPECT_TRUE(selML.SaveChk.Checked());
        UserClick(selML.BitBtn1);
    });
    // The second window is the drive dialog. The English caption already in place shows that the
    // choice took effect in the same run, without the ini file being read again by a new start.
    script.Then([&](const ShownDialog& shown) {
        EXPECT_EQ(mainWindow->CancelBtn.Caption(), "Cancel");
        shown.Type(Key::Escape);
    });
    RunProgram();
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"Select Language", Title}));
    // Compared byte for byte: one section, one key and CRLF line ends, the same form that WriteIni
    // gives the other tests.
    EXPECT_EQ(ReadIni(), "[system]\r\nisJP=0\r\n");
    EXPECT_EQ(mainWindow->OKBtn.Caption(), "インストール"); // cancelled before the presentation
}

// One way of dismissing the language dialog. The action gets both the form and the shown window,
// because Escape is typed to the window while the other two ways act on the form.
struct LeaveCase
{
    const char* name;
    std::function<void(TSelML&, const ShownDialog&)> leave;
};

void PrintTo(const LeaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class LanguageDialogLeft : public StartupFixture, public ::testing::WithParamInterface<LeaveCase>
{
};

// English and saving are picked before the dialog is left, so the checks prove that choices
// already made are dropped and not merely that there were none.
TEST_P(LanguageDialogLeft, EndsTheProgramWithoutAMessageAndWithoutScanning)
{
    script.Then([&](const ShownDialog& shown) {
        UserClick(SelMLForm().ENRadioBtn);
        UserClick(SelMLForm().SaveChk);
        GetParam().leave(SelMLForm(), shown);
    });
    RunProgram();
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Select Language"});
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
    // A maximum of 26 would mean that the drive scan had begun.
    EXPECT_NE(mainWindow->PrgBar.Max(), 26);
    // Both languages are still joined by '|' as stored, since captions are resolved after a
    // language is known.
    EXPECT_EQ(mainWindow->CancelBtn.Caption(), "Cancel|キャンセル");
    EXPECT_FALSE(PeekMLState().MLTypeSet);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LanguageDialogLeft,
    ::testing::Values(LeaveCase{"CancelButton", [](TSelML& d, const ShownDialog&) { UserClick(d.BitBtn2); }},
                      LeaveCase{"Escape", [](TSelML&, const ShownDialog& s) { s.Type(Key::Escape); }},
                      LeaveCase{"CloseBox", [](TSelML& d, const ShownDialog&) { UserClose(d); }}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return info.param.name; });

// The message is the whole text of the one window that such a run shows.
struct NoDriveCase
{
    int isJP;
    std::string message;
};

void PrintTo(const NoDriveCase& c, std::ostream* os)
{
    *os << "isJP=" << c.isJP;
}

class NoDriveFound : public StartupFixture, public ::testing::WithParamInterface<NoDriveCase>
{
};

TEST_P(NoDriveFound, SaysSoInTheLanguageAndEndsWithoutTheDriveDialog)
{
    // The program's own drive is a CD-ROM and no other drive is there.
    SetDrives("[C]\npath=" + (root / "c").string() + "\ntype=cdrom\n");
    WriteIni("[system]\r\nisJP=" + std::to_string(GetParam().isJP) + "\r\n");
    script.Then([](const ShownDialog& shown) {
        EXPECT_EQ(shown.Kind, DialogKind::Message);
        EXPECT_EQ(shown.Title, Title);
        shown.Press(TModalResult::OK);
    });
    RunProgram();
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(app.Terminated());
    // Asks FindForm directly, since DrvSel() dereferences its result and a null pointer is what is
    // expected here.
    EXPECT_EQ(FindForm<TDrvSel>(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, NoDriveFound,
    ::testing::Values(NoDriveCase{0, "The drive that was able to be installed was not found."},
                      NoDriveCase{1, "インストール可能なドライブが見つかりませんでした。"}));

// In Japanese the OK button reads the same before and after a new installation is presented, so
// the empty SourceDir is the telling check: the folders are set after a drive has been accepted.
TEST_F(StartupTest, DriveDialogCancelledEndsWithoutAMessage)
{
    WriteIni("[system]\r\nisJP=1\r\n");
    script.ThenPress(TModalResult::Cancel);
    RunProgram();
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{Title});
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(mainWindow->OKBtn.Caption(), "インストール");
    EXPECT_FALSE(mainWindow->SetBackupChk.Visible());
    EXPECT_EQ(mainWindow->SourceDir(), "");
}

// One answer is queued for the first message. The later windows must close without asking the
// script, or they would find no answer left.
TEST_F(StartupTest, AfterAFatalErrorLaterMessagesAndTheDriveDialogCloseByThemselves)
{
    WriteIni("[system]\r\nisJP=-1\r\n");
    script.ThenPress(TModalResult::OK);
    RunProgram();
    const auto& shown = ShownDialogs();
    // Stops the test before the fixed indexes below: the first message, that of the first caption
    // and the drive dialog make at least three windows.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0].Text, "FatalError: MLType=-1 is not defined.");
    EXPECT_FALSE(shown[0].ClosedByTerminate);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i].ClosedByTerminate) << shown[i].Text;
    EXPECT_EQ(shown[1].Text, "FatalError: MLType=-1 is not defined."); // the first caption, CancelBtn
    EXPECT_NE(shown.back().Form, nullptr);                             // the drive dialog, cancelled
    // A caption that cannot be resolved ends up empty, while OKBtn, not yet due for resolution,
    // keeps its stored text.
    EXPECT_EQ(mainWindow->CancelBtn.Caption(), "");
    EXPECT_EQ(mainWindow->InstallLbl.Caption(), "");
    EXPECT_EQ(mainWindow->OKBtn.Caption(), "インストール");
    EXPECT_FALSE(mainWindow->Visible());
}

// Calls RunSetup instead of RunProgram because the failure comes before there is a main window,
// and because its return value is part of the check.
TEST_F(StartupTest, MalformedDriveTableIsShownAndTheProgramFails)
{
    SetDrives("[E]\nnot a line\n");
    script.ThenPress(TModalResult::OK);
    EXPECT_EQ(RunSetup(app), 1);
    ASSERT_EQ(ShownDialogs().size(), 1u);
    EXPECT_EQ(ShownDialogs()[0].Kind, DialogKind::Error);
    EXPECT_EQ(ShownDialogs()[0].Title, Title);
    // Line numbers count from 1 and include the section header, so the bad line after "[E]" is
    // reported as 2.
    EXPECT_EQ(ShownDialogs()[0].Text, (root / "drives.ini").string() + ":2: malformed line.");
    EXPECT_EQ(app.MainForm(), nullptr);
}

// The program on a write-protected medium: the language dialog's save fails.
class StartupFromReadOnlyFolderAsRoot : public StartupFixture
{
  protected:
    // Mounts a real read-only file system, because root passes over permission bits and could
    // still write to a folder without write permission. The steps depend on their order: a mount
    // namespace of its own, private propagation so that the mounts do not reach the host, the
    // tmpfs, its content, and read-only last.
    void SetUp() override
    {
        StartupFixture::SetUp();
        // After a skip GoogleTest still calls TearDown, which finds programFolder empty and
        // unmounts nothing.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to mount";
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        programFolder = root / "c" / "prog";
        ASSERT_EQ(mount("pellarn-test", programFolder.c_str(), "tmpfs", 0, "size=1m"), 0);
        // The new mount hides the folder that the base SetUp made, so it is made again while the
        // mount can still be written.
        std::filesystem::create_directory(programFolder / "pellarn2");
        ASSERT_EQ(mount(nullptr, programFolder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }

    void TearDown() override
    {
        // Has to come before the base TearDown, whose remove_all would throw on the read-only
        // mount. MNT_DETACH lets the unmount succeed even while something there is still in use.
        if (!programFolder.empty())
            umount2(programFolder.c_str(), MNT_DETACH);
        StartupFixture::TearDown();
    }

    std::filesystem::path programFolder;
};

// Three windows are answered in turn: the language dialog, the write error and the drive dialog.
// The error costs the saved setting, not the choice, which the English captions afterwards show.
TEST_F(StartupFromReadOnlyFolderAsRoot, UnwritableIniShowsOneErrorAndTheRunGoesOnInTheChosenLanguage)
{
    script.Then([&](const ShownDialog&) {
        UserClick(SelMLForm().ENRadioBtn);
        UserClick(SelMLForm().SaveChk);
        UserClick(SelMLForm().BitBtn1);
    });
    script.Then([](const ShownDialog& shown) {
        EXPECT_EQ(shown.Kind, DialogKind::Error);
        EXPECT_EQ(shown.Title, Title);
        shown.Press(TModalResult::OK);
    });
    script.ThenPress(TModalResult::OK);
    RunProgram([](TMain& m) {
        EXPECT_EQ(m.CancelBtn.Caption(), "Cancel");
        EXPECT_EQ(m.InstallLbl.Caption(), "Newly installs in the drive E:\\.");
        EXPECT_EQ(m.SourceDir(), "C:\\prog\\pellarn2\\");
        UserKey(m, Key::Escape);
    });
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{
                                "Select Language", "C:\\prog\\pellarn-setup.ini に書き込めません.", Title}));
    // The error was closed by its scripted answer and not by a terminating program, which sets it
    // apart from a fatal error.
    EXPECT_FALSE(ShownDialogs()[1].ClosedByTerminate);
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

} // namespace
} // namespace pellarn
