// The restore after a stopped run puts back exactly what the card held, whatever stood at its root
// (a read-only or immutable image, a folder of an image's name, an earlier folder holding files of the
// images' names); the backup itself never replaces a file; and the window shows what happened.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "install/restore_backup.h"
#include "install_run_fixture.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "support/test_drives.h"
#include "text/split_ml.h"

namespace pellarn {
namespace {

using testing::HostTreeWithModes;
using testing::ReadHostFile;
using testing::WriteHostFile;
namespace fs = std::filesystem;

// Both the main window's caption once the progress is gone and the title of its message dialogs
// are compared with this text.
const std::string Title = "Pellarn Ver2.06 stable setup";
const std::string PutBack = "The earlier installation was put back.";

// Sets or clears the immutable flag, which not even root may pass: the file cannot be renamed,
// written or removed.
bool SetImmutable(const fs::path& path, bool immutable)
{
    // Opening for reading is enough for both ioctls, and it has to be: a file that is already
    // immutable cannot be opened for writing, so the flag could never be cleared again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first, so that setting or clearing this one keeps the others.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // When the read failed, flags started from 0 and writing them would wipe the file's other
    // flags, so the write is skipped. MakeImmutable looks at errno after a false return, so the
    // error of the failed ioctl has to outlive the close.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// The caption of the control that has the keyboard focus in the main window.
std::string FocusedCaption(QWidget* window)
{
    // Push buttons and check boxes are both QAbstractButton, so one cast serves for either. A null
    // window, a window without a focus widget and a focus widget of another kind all end as "(no
    // button)", which matches no caption the tests expect.
    auto* button = window == nullptr ? nullptr : qobject_cast<QAbstractButton*>(window->focusWidget());
    return button != nullptr ? button->text().toStdString() : "(no button)";
}

// Card E: a tmpfs of 512 KiB holding an earlier installation; with the payload's 600 KiB file the
// copy fills the card, without it the payload fits.
class RestoreCornersAsRoot : public InstallOnTmpfsAsRoot
{
  protected:
    // The flags go before the base class cleans up, because a file that is still immutable could
    // not be removed. GoogleTest calls this after a failed or skipped test body too, so a test
    // that stops early leaves no such file behind.
    void TearDown() override
    {
        for (const fs::path& path : immutable_)
            SetImmutable(path, false);
        InstallOnTmpfsAsRoot::TearDown();
    }
    // GTEST_SKIP and FAIL return from this method only, not from the test that called it. A caller
    // has to look at IsSkipped() and at fatal failures itself before it goes on.
    void MakeImmutable(const fs::path& path)
    {
        if (!SetImmutable(path, true)) {
            // These are the errors a file system without the flag ioctls gives. Any other error is
            // a real failure of the test.
            if (errno == ENOTTY || errno == EOPNOTSUPP)
                GTEST_SKIP() << "the card's file system (tmpfs) keeps no immutable flag on this kernel";
            FAIL() << path << ": " << std::strerror(errno);
        }
        // Only a path whose flag was really set is noted, so TearDown clears just what this
        // fixture changed.
        immutable_.push_back(path);
    }
    // Has to be called before Install, which copies the payload as it then stands.
    void MakePayloadFit() { fs::remove(Payload() / "big/sounds.bin"); }

  private:
    std::vector<fs::path> immutable_;
};

// Each value is one state of the card before the run, built by MakeCorner. The scene alone does
// not say where the run stops; that also depends on whether the payload fits.
enum class Corner
{
    ReadOnlyImage,
    ImmutableImage,
    // The payload is still too big here, so the run stops in the copy and never gets to write an
    // image over the folder.
    FolderOfAnImagesName,
    // The same folder, but with a payload that fits: the run gets past the copy and fails when it
    // comes to write the image there.
    FolderWhereTheImageGoes,
    EarlierFolderWithImageNames,
};

// Error is compared as a prefix, so the rest of the message may vary. Fits has to agree with what
// MakeCorner does to the payload, since the test takes the number of dialogs and answers from it.
struct CornerCase
{
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* Name;
    Corner Scene;
    bool Fits;         // the payload fits: the run stops at the images, not in the copy
    const char* Error; // the start of the error that stops the run
};

// GoogleTest finds this by the argument's type and prints the name in its reports, instead of the
// bytes of the struct.
void PrintTo(const CornerCase& c, std::ostream* out)
{
    *out << c.Name;
}

class RestoreCornerAsRoot : public RestoreCornersAsRoot, public ::testing::WithParamInterface<CornerCase>
{
  protected:
    // Changes the card, and in one case the payload, before the test records the tree. The scene
    // itself is thus part of what the restore has to bring back.
    void MakeCorner(Corner scene)
    {
        const fs::path folderImage = Card() / "pellarn2_DirectBoot.nds";
        switch (scene) {
        case Corner::ReadOnlyImage:
            fs::permissions(Card() / "pellarn2.nds", fs::perms::owner_read | fs::perms::group_read);
            break;
        case Corner::ImmutableImage:
            // May skip the test, which the caller sees only through IsSkipped().
            MakeImmutable(Card() / "pellarn2.nds");
            break;
        case Corner::FolderWhereTheImageGoes:
            MakePayloadFit();
            // The scene is the folder of the next case plus the smaller payload, so both share the
            // code that makes it.
            [[fallthrough]];
        case Corner::FolderOfAnImagesName:
            // The image file has to go first, since no folder can be made at a path that a file
            // holds.
            fs::remove(folderImage);
            WriteHostFile((folderImage / "inside.txt").string(), "a folder's file");
            break;
        case Corner::EarlierFolderWithImageNames:
            // The first file has the root image's own name, the second the name that image would
            // take in the backup folder. A backup or restore that mixed them up with the root
            // image would change their content or mode.
            WriteHostFile((Card() / "pellarn2/pellarn2.nds").string(), "mine");
            WriteHostFile((Card() / "pellarn2/pellarn2.backup.nds").string(), "mine too");
            fs::permissions(Card() / "pellarn2/pellarn2.backup.nds", fs::perms::owner_read);
            break;
        }
    }
};

TEST_P(RestoreCornerAsRoot, PutBackTheCardHoldsWhatItHeldBefore)
{
    const CornerCase& c = GetParam();
    // This stops the test on a fatal failure in MakeCorner but not on a skip, hence the check
    // after it.
    ASSERT_NO_FATAL_FAILURE(MakeCorner(c.Scene));
    if (IsSkipped())
        return;
    // Taken after the scene is made and before the run, so it is the state the restore must reach.
    const auto before = HostTreeWithModes(Card());
    // A payload that does not fit brings the question about the space first, and Yes lets the run
    // go on into the copy. The last Yes answers whether to put the earlier installation back. A
    // payload that fits gets that question alone.
    Answers = c.Fits ? std::vector<TModalResult>{TModalResult::Yes}
                     : std::vector<TModalResult>{TModalResult::Yes, TModalResult::Yes};
    // With a fitting payload the dialogs are the error, the question and the closing message,
    // three in all; otherwise the question about the space comes before them and makes four.
    Install(nullptr, c.Fits ? 3 : 4);

    const std::vector<std::string> texts = ShownTexts();
    // The checks below count back from the end; with fewer than three texts the unsigned index
    // would wrap round.
    ASSERT_GE(texts.size(), 3u);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(texts[texts.size() - 3].rfind(c.Error, 0), 0u) << texts[texts.size() - 3];
    EXPECT_EQ(texts[texts.size() - 2], "Put the earlier installation back?");
    EXPECT_EQ(texts.back(), PutBack);
    EXPECT_EQ(HostTreeWithModes(Card()), before) << "name for name, byte for byte, mode for mode";
}

// The start of the error when the copy runs out of room. ImmutableImage does not expect it
// although its payload is too big as well, because there the run already stops while it moves the
// images into the backup, before the copy.
const char* const FullCard = "システムエラー。コード：112.";

INSTANTIATE_TEST_SUITE_P(
    Corners, RestoreCornerAsRoot,
    ::testing::Values(
        CornerCase{"ReadOnlyImage", Corner::ReadOnlyImage, false, FullCard},
        CornerCase{"ImmutableImage", Corner::ImmutableImage, false,
                   "The earlier E:\\pellarn2.nds could not be moved into the backup folder, so nothing was "
                   "replaced."},
        CornerCase{"FolderOfAnImagesName", Corner::FolderOfAnImagesName, false, FullCard},
        CornerCase{"FolderWhereTheImageGoes", Corner::FolderWhereTheImageGoes, true,
                   "ファイル \"E:\\pellarn2_DirectBoot.nds\". "},
        CornerCase{"EarlierFolderWithImageNames", Corner::EarlierFolderWithImageNames, false, FullCard}),
    [](const ::testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.Name); });

// The earlier folder becomes the backup folder and the root images are moved into it, so a file
// already there can have the name an image would take. The image then has to take the next number.
TEST_F(RestoreCornersAsRoot, TheBackupNeverReplacesAFileOfTheEarlierFolder)
{
    MakePayloadFit();
    // The earlier folder holds files of both names that a root image could take in the backup.
    WriteHostFile((Card() / "pellarn2/pellarn2.nds").string(), "mine");
    WriteHostFile((Card() / "pellarn2/pellarn2.backup.nds").string(), "mine too");
    // An unusual mode on the root image shows below whether the move keeps it.
    fs::permissions(Card() / "pellarn2.nds", fs::perms::owner_read | fs::perms::group_read);
    // The expected backup is the whole earlier folder as it is now, plus the two images.
    auto expected = HostTreeWithModes(Card() / "pellarn2");
    const auto root = HostTreeWithModes(Card());
    // pellarn2.backup.nds is taken by the user's file, so this image gets _2. No file has the
    // backup name of pellarn2_DirectBoot.nds, so that one stays without a number. Both keep the
    // content and mode they had at the root.
    expected["pellarn2_2.backup.nds"] = root.at("pellarn2.nds");
    expected["pellarn2_DirectBoot.backup.nds"] = root.at("pellarn2_DirectBoot.nds");
    Install();

    EXPECT_EQ(ShownTexts().back().rfind("The installation was completed.", 0), 0u) << ShownTexts().back();
    const std::vector<std::string> backups = BackupFolders();
    // Stops here unless there is exactly one backup folder, since backups[0] is read next.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(HostTreeWithModes(Card() / backups[0]), expected) << "moved, never copied over anything";
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2.nds").string()), "new image");
    // The user's file of that name went away with the earlier folder, and the new installation
    // puts no image inside its own folder.
    EXPECT_FALSE(testing::HostExists((Card() / "pellarn2/pellarn2.nds").string()));
}

// One language of the setup, with the captions and the message expected in it.
struct WindowCase
{
    // Handed to Install as its third argument: "0" gives the English texts and "1" the Japanese
    // ones.
    const char* Mode;
    const char* Name;
    const char* PutBack;
    const char* Update; // the install button's caption
    const char* Backup; // the backup check box's caption
};

void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.Name;
}

class WindowAfterTheRestoreAsRoot : public RestoreCornersAsRoot,
                                    public ::testing::WithParamInterface<WindowCase>
{
  protected:
    // Tab from the install button to the backup check box, which then presses the button with Enter.
    void FocusTheBackupCheckBox()
    {
        // Three Tabs lead from the install button to the check box. The check here makes a changed
        // tab order fail at this place, rather than as a puzzling focus after the run.
        beforePress = [](TMain& m) {
            for (int i = 0; i < 3; ++i)
                UserKey(m, Key::Tab);
            EXPECT_EQ(FocusedCaption(WindowShowing(m)), m.SetBackupChk.Caption());
        };
    }
};

// After a restore the window has to be ready for another press: first caption, no progress bar,
// check box visible and focused. Caption and bar are read while the closing message is still up,
// the focus once the run is over.
TEST_P(WindowAfterTheRestoreAsRoot, IsAsBeforeThePressBehindAMessageInTheLanguage)
{
    const WindowCase& c = GetParam();
    FocusTheBackupCheckBox();
    std::string captionAtMessage;
    // Starts as true, and the caption as empty, so that a run that never shows a message fails
    // both checks below.
    bool barAtMessage = true;
    // Called while a dialog is still open, which is the only time to see the window behind it.
    // Questions and errors are passed over, because the bar may rightly still show behind them.
    BeforeAnswer = [&](const ShownDialog& shown) {
        if (shown.Kind != DialogKind::Message)
            return;
        captionAtMessage = mainWindow->Caption();
        barAtMessage = mainWindow->PrgBar.Visible();
        SaveWindowImage(QApplication::activeModalWidget(), std::string("restore-done-") + c.Name);
    };
    std::string focused;
    afterRun = [&](TMain& m) {
        focused = FocusedCaption(WindowShowing(m));
        SaveWindowImage(WindowShowing(m), std::string("window-after-restore-") + c.Name);
    };
    // Yes to going on without enough room, then Yes to putting the installation back.
    Answers = {TModalResult::Yes, TModalResult::Yes};
    Install(nullptr, 4, c.Mode);

    const std::vector<ShownDialog>& shown = ShownDialogs();
    // One more than the count given to Install, as the first dialog lies outside that count. The
    // closing message is therefore at index 4.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[4].Kind, DialogKind::Message);
    EXPECT_EQ(shown[4].Title, Title);
    EXPECT_EQ(shown[4].Text, c.PutBack);
    EXPECT_EQ(captionAtMessage, Title);
    EXPECT_FALSE(barAtMessage);
    EXPECT_EQ(focused, c.Backup) << "the check box shows again, and keeps the focus it had";
}

// With No to the restore, the progress bar stays over the check box. The focus was on that box at
// the press, so it has to move to a control the user can see, and Tab must not lead back.
TEST_P(WindowAfterTheRestoreAsRoot, LeftAsItIsTheFocusLeavesTheCoveredCheckBox)
{
    const WindowCase& c = GetParam();
    FocusTheBackupCheckBox();
    std::vector<std::string> focusOrder;
    afterRun = [&](TMain& m) {
        QWidget* window = WindowShowing(m);
        EXPECT_TRUE(m.PrgBar.Visible()) << "the bar stays where the run stopped";
        // The focus right after the run is entry 0, and four Tabs add four more, so five places
        // are checked.
        focusOrder.push_back(FocusedCaption(window));
        for (int i = 0; i < 4; ++i) {
            UserKey(m, Key::Tab);
            focusOrder.push_back(FocusedCaption(window));
        }
        SaveWindowImage(window, std::string("window-after-stop-") + c.Name);
    };
    Answers = {TModalResult::Yes, TModalResult::No};
    // The question about the space, the error and the question about the restore; after No there
    // is no closing message.
    Install(nullptr, 3, c.Mode);

    // The list stays empty if afterRun was never called, and front() must not be used on an empty
    // vector.
    ASSERT_FALSE(focusOrder.empty());
    EXPECT_EQ(focusOrder.front(), c.Update);
    for (const std::string& caption : focusOrder)
        EXPECT_NE(caption, c.Backup) << "the check box under the bar never takes the focus";
}

// Without a backup there is nothing to put back, so the error ends the run with no further
// question. The focus has to leave the covered check box on this path as well.
TEST_P(WindowAfterTheRestoreAsRoot, WithoutTheBackupAnErrorLeavesTheFocusOffTheCoveredCheckBox)
{
    const WindowCase& c = GetParam();
    beforePress = [](TMain& m) {
        for (int i = 0; i < 3; ++i)
            UserKey(m, Key::Tab);
        UserKey(m, Key::Space); // no backup: the error then leaves the run's handler
        EXPECT_FALSE(m.SetBackupChk.Checked());
    };
    std::string focused;
    afterRun = [&](TMain& m) { focused = FocusedCaption(WindowShowing(m)); };
    // Answers only the question about the space; the error that follows is the second and last
    // dialog.
    Answers = {TModalResult::Yes};
    Install(nullptr, 2, c.Mode);

    EXPECT_EQ(ShownDialogs().back().Kind, DialogKind::Error);
    EXPECT_EQ(focused, c.Update);
}

// The short names end up in the names of the tests and of the saved window images, which keeps the
// images of the two languages apart.
INSTANTIATE_TEST_SUITE_P(
    Languages, WindowAfterTheRestoreAsRoot,
    ::testing::Values(WindowCase{"0", "en", "The earlier installation was put back.", "Update",
                                 "The file that has been installed in E:\\ is backup."},
                      WindowCase{"1", "ja", "以前のインストールを元に戻しました。", "アップデート",
                                 "E:\\ にインストール済のファイルをバックアップする。"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.Name); });

// The check of the card after a restore, against a record of a backup made as the run makes it.
class RestoreCheckTest : public InstallRunFixture
{
  protected:
    // For each image: its name at the root, whether the card had one, and its name in the backup
    // folder. Here pellarn2.nds was moved to pellarn2.backup.nds, and the card had no
    // pellarn2_DirectBoot.nds. The paths match the files that the tests lay out on the card.
    BackupRecord Record() const
    {
        BackupRecord backup;
        backup.DriveRoot = "E:\\";
        backup.TargetDir = "E:\\pellarn2\\";
        backup.BackupDir = "E:\\pellarn2_Backup20240105-090307\\";
        backup.MemoFolder = "E:\\pellmemo\\";
        backup.Images = {{"pellarn2.nds", true, "pellarn2.backup.nds"},
                         {"pellarn2_DirectBoot.nds", false, ""}};
        return backup;
    }
};

// Each case lays out a card by hand, without a run or a restore, and compares the complete list of
// differences in its order. An extra difference fails as surely as a lacking one.
TEST_F(RestoreCheckTest, SaysWhereTheCardDiffersFromTheRecord)
{
    struct Case
    {
        const char* Name;
        std::function<void()> Card; // the card after the restore
        std::vector<std::string> Differences;
    };
    // The card as the record describes it before the run. Most cases start from it and then spoil
    // one thing.
    const auto restored = [this] {
        WriteHostFile((Card() / "pellarn2/old.dat").string(), "old");
        WriteHostFile((Card() / "pellarn2.nds").string(), "old image");
    };
    const Case cases[] = {
        {"as it was", restored, {}},
        {"the backed-up image left in the folder",
         [&] {
             restored();
             // The image is now only in the folder, so the text tells where it is. In the next
             // case it is also back at the root, and the same file in the folder is merely a
             // leftover.
             fs::rename(Card() / "pellarn2.nds", Card() / "pellarn2/pellarn2.backup.nds");
         },
         {"The earlier E:\\pellarn2.nds is in E:\\pellarn2\\pellarn2.backup.nds."}},
        {"a copy of the image left in the folder",
         [&] {
             restored();
             WriteHostFile((Card() / "pellarn2/pellarn2.backup.nds").string(), "old image");
         },
         {"E:\\pellarn2\\pellarn2.backup.nds was left from the backup."}},
        {"the image gone",
         [&] {
             restored();
             fs::remove(Card() / "pellarn2.nds");
         },
         {"The earlier E:\\pellarn2.nds is missing."}},
        {"the run's image where the card had none",
         [&] {
             restored();
             WriteHostFile((Card() / "pellarn2_DirectBoot.nds").string(), "new direct boot");
         },
         {"E:\\pellarn2_DirectBoot.nds, written by this run, is still there."}},
        {"a folder of the image's name where the card had no image is the card's own",
         [&] {
             restored();
             // The run writes images as files, so a folder of that name cannot come from it and is
             // no difference.
             fs::create_directories(Card() / "pellarn2_DirectBoot.nds");
         },
         {}},
        {"the backup folder not renamed back",
         [this] {
             // The folder was never renamed back, which gives two differences: the earlier folder
             // is missing and the backup folder is still there. The image at the root is right and
             // adds none.
             WriteHostFile((Card() / "pellarn2_Backup20240105-090307/old.dat").string(), "old");
             WriteHostFile((Card() / "pellarn2.nds").string(), "old image");
         },
         {"E:\\pellarn2\\ is missing.",
          "The backup folder E:\\pellarn2_Backup20240105-090307\\ is still there."}},
    };
    SetMLType(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Empties the card, so that nothing from one case reaches the next.
        fs::remove_all(Card());
        fs::create_directories(Card());
        c.Card();
        std::vector<std::string> differences;
        for (const RestoreDifference& difference : RestoreDifferences(Record()))
            differences.push_back(difference.English);
        EXPECT_EQ(differences, c.Differences);
    }
}

// The folder itself can be put back, but an image cannot, so the outcome is Differs and the text
// has to say both.
TEST_F(RestoreCheckTest, ARestoreThatLeavesTheCardOtherwiseSaysWhatIsLeftWhereInTheLanguage)
{
    // The record says the image stayed at the root, but it went meanwhile.
    WriteHostFile((Card() / "pellarn2_Backup20240105-090307/old.dat").string(), "old");
    // The unfinished new installation, which stands where the earlier folder has to go back.
    WriteHostFile((Card() / "pellarn2/new.dat").string(), "new");
    BackupRecord backup = Record();
    // The card had the image, but the name in the backup is empty: it was never moved, so the
    // restore has nothing to move back. Since no such file is at the root, the result reports it
    // as missing.
    backup.Images = {{"pellarn2.nds", true, ""}};

    EXPECT_EQ(RestoreEarlierInstallation(backup), RestoreOutcome::Differs);
    // The earlier folder is back in its place even though the outcome is not a full restore.
    EXPECT_EQ(ReadHostFile((Card() / "pellarn2/old.dat").string()), "old");
    SetMLType(0);
    EXPECT_EQ(RestoreResultText(backup, RestoreOutcome::Differs),
              "The earlier installation is back in E:\\pellarn2\\, but the card is not as it was:\r\n"
              "The earlier E:\\pellarn2.nds is missing.");
    SetMLType(1);
    EXPECT_EQ(RestoreResultText(backup, RestoreOutcome::Differs),
              "以前のインストールを E:\\pellarn2\\ に戻しましたが、カードは元どおりではありません:\r\n"
              "以前の E:\\pellarn2.nds がありません。");
}

// Number 1 adds nothing to the name; from 2 on, the number goes after the stem, as in
// pellarn2_2.backup.nds. Finding out which number is free is left to the caller.
TEST(ImageBackupName, TakesTheNextFreeNumberBeforeTheBackupExtension)
{
    EXPECT_EQ(ImageBackupName("pellarn2.nds", 1), "pellarn2.backup.nds");
    EXPECT_EQ(ImageBackupName("pellarn2.nds", 2), "pellarn2_2.backup.nds");
    EXPECT_EQ(ImageBackupName("pellarn2_DirectBoot.nds", 3), "pellarn2_DirectBoot_3.backup.nds");
}

} // namespace
} // namespace pellarn
