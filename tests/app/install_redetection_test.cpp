// The install run on detected drives, with the card taken out between the drive dialog and the install
// button: the drive table is detected again when the run starts.

#include <gtest/gtest.h>

#include <QApplication>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "install_run_fixture.h"
#include "platform/posix/drive_table_testing.h"
#include "platform/posix/paths.h"
#include "support/mounted_card.h"
#include "support/private_mounts.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <unistd.h>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

// The program's folder on a RAM disk of its own and the card E an ext4 image on a loop device that
// reports itself removable, both found by the detection, in a mount namespace of the test's own.
class InstallRedetectionAsRoot : public InstallRunFixture
{
  protected:
    // The order is fixed: private namespace, program drive, card, removable mark, and only then
    // the detection, which has to find all of them. A skip or failure half-way still leads to
    // TearDown, so each mount is noted as soon as it is made.
    void SetUp() override
    {
        InstallRunFixture::SetUp();
        if (!testing::IsRoot())
            GTEST_SKIP() << "needs root to mount";
        if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "mkfs.ext4 is not installed";
        // Keeps the mounts below out of the sight of the rest of the machine.
        ASSERT_NO_FATAL_FAILURE(testing::EnterPrivateMountNamespace());

        const fs::path programDrive = root / "c";
        ASSERT_EQ(mount("pellarn-test", programDrive.c_str(), "tmpfs", 0, "size=4m"), 0);
        mounts_.push_back(programDrive.string());
        // Comes after the mount, because a mount covers whatever its folder held before.
        fs::create_directories(Payload());

        const std::string image = (root / "card.img").string();
        ASSERT_EQ(std::system(("truncate -s 8M '" + image + "' && mkfs.ext4 -q '" + image + "'").c_str()), 0);
        // std::system returns only a status, so the name of the loop device is passed through a
        // file.
        const std::string listed = (root / "loop").string();
        if (std::system(("losetup -f --show '" + image + "' > '" + listed + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no loop device";
        // Reading with >> stops at white space and so drops the line feed after the name.
        std::ifstream(listed) >> loopDevice_;
        const fs::path card = root / "media/anna/CARD";
        fs::create_directories(card);
        UseCard(card);
        // Must come before MarkCardRemovable, which finds the device through the mounted card.
        ASSERT_NO_FATAL_FAILURE(PutCardIn());
        MarkCardRemovable();

        // The variable would take the place of the detection, and a table made earlier would not
        // know these mounts; both have to go.
        unsetenv("PELLARN_DRIVES");
        ResetCurrentDrives();
        // The letter is whatever the detection gave the RAM disk, so it is asked for and not
        // assumed.
        const std::optional<std::string> program = WindowsPathOf((Prog() / "pellarn-setup").string());
        ASSERT_TRUE(program) << "the program's RAM disk has no letter";
        SetExeName(*program);

        // Written only now, so that the files land on the mounted card and the RAM disk and not in
        // the folders beneath them.
        WriteEarlierInstallation();
        WriteImages();
        WritePayload("small.dat", "small");
    }
    void TearDown() override
    {
        // The mounts go first: a loop device cannot be released while a file system on it is
        // mounted. The base comes last, when nothing is mounted in its folders any more.
        testing::UnmountAll(mounts_);
        if (!loopDevice_.empty())
            std::system(("losetup -d " + loopDevice_ + " 2>/dev/null").c_str());
        InstallRunFixture::TearDown();
    }

    // Mounts the same device at the same folder each time, so the content survives a PullCardOut.
    // Every call adds an entry to mounts_, and PullCardOut removes none, so the list can name the
    // card twice or name a mount already gone.
    void PutCardIn()
    {
        ASSERT_EQ(std::system(("mount '" + loopDevice_ + "' '" + Card().string() + "'").c_str()), 0);
        mounts_.push_back(Card().string());
    }
    // MNT_DETACH takes the card out of the folder tree at once, even while something still has it
    // open, as a hand at the reader would.
    void PullCardOut() { ASSERT_EQ(umount2(Card().c_str(), MNT_DETACH), 0); }

    // The loop device's disk says it is removable, as a card reader's does.
    void MarkCardRemovable()
    {
        // For a file on a mounted file system st_dev is the number of the device beneath it. With
        // major 7 and minor 3 the path becomes /sys/dev/block/7:3, a link that canonical resolves
        // to the device's own folder.
        struct stat card = {};
        ASSERT_EQ(stat(Card().c_str(), &card), 0);
        const std::string device =
            std::to_string(major(card.st_dev)) + ":" + std::to_string(minor(card.st_dev));
        const std::string removable = fs::canonical("/sys/dev/block/" + device).string() + "/removable";
        std::ofstream(root / "removable") << "1\n";
        // The kernel's attribute cannot be written, so a file holding "1" is laid over it by a
        // bind mount. That file is complete by now, since its stream closed at the end of the
        // statement above.
        ASSERT_EQ(mount((root / "removable").c_str(), removable.c_str(), nullptr, MS_BIND, nullptr), 0);
        mounts_.push_back(removable);
    }

    // Mount points that TearDown has to undo, in the order they were made.
    std::vector<std::string> mounts_;
    // Empty until losetup has given a device, which tells TearDown whether there is one to
    // release.
    std::string loopDevice_;
};

TEST_F(InstallRedetectionAsRoot, ACardPutBackWhereItWasBeforeTheInstallButtonGetsTheInstallation)
{
    // Left mounted after the run, for a look at what it holds.
    iniKeys = "eject=0\r\n";
    // The callback acts after the drive was chosen and before the run starts. The drive is a
    // letter and a colon, hence the length of 2.
    Install([&](TMain&) {
        ASSERT_EQ(DrvSel().SelDrive().size(), 2u);
        ASSERT_EQ(HostPathOf(DrvSel().SelDrive() + "\\"), Card().string()) << "the card is preselected";
        ASSERT_NO_FATAL_FAILURE(PullCardOut());
        ASSERT_NO_FATAL_FAILURE(PutCardIn());
    });
    EXPECT_EQ(ShownTexts().back(),
              "The installation was completed.\r\nPlease execute pellarn2.nds after taking out the SD card.");
    EXPECT_EQ(testing::ReadHostFile((Card() / "pellarn2/small.dat").string()), "small");
    EXPECT_EQ(testing::ReadHostFile((Card() / "pellarn2.nds").string()), "new image");
    // The earlier installation was found and saved, so the run really saw the card that was put
    // back.
    EXPECT_EQ(BackupFolders().size(), 1u);
}

TEST_F(InstallRedetectionAsRoot, TheCardIsEjectedAfterTheRunAndTheCompletionSaysSo)
{
    Install();
    // The INI file sets no eject key here, so the card is ejected by default and the third line
    // appears.
    EXPECT_EQ(ShownTexts().back(), "The installation was completed.\r\n"
                                   "Please execute pellarn2.nds after taking out the SD card.\r\n"
                                   "The SD card can be taken out now.");
    EXPECT_EQ(recorder->Steps.back().Caption, "The installation was completed.");
    EXPECT_FALSE(testing::FindMount(Card().string())) << "the card's file system is gone";
    // Mounted again to show that the files had reached the card before it was let go.
    ASSERT_NO_FATAL_FAILURE(PutCardIn());
    EXPECT_EQ(testing::ReadHostFile((Card() / "pellarn2/small.dat").string()), "small");
    EXPECT_EQ(testing::ReadHostFile((Card() / "pellarn2.nds").string()), "new image");
}

// The texts to look for in one language. Name goes into the test's name and that of the window
// image, so it must suit both.
struct InUseCase
{
    const char* Mode;
    const char* Name;
    const char* Completion;
    const char* NotEjected;
    const char* InUse;
};

class CardInUseAsRoot : public InstallRedetectionAsRoot, public ::testing::WithParamInterface<InUseCase>
{
};

TEST_P(CardInUseAsRoot, StaysAndTheCompletionMessageSaysWhyInTheLanguage)
{
    const InUseCase& c = GetParam();
    // Called while the dialog is still open, the only time its window can be captured.
    BeforeAnswer = [&](const ShownDialog& shown) {
        if (shown.Kind == DialogKind::Message)
            SaveWindowImage(QApplication::activeModalWidget(),
                            std::string("completion-card-in-use-") + c.Name);
    };
    // An open file keeps its file system busy, so an ordinary unmount is refused. The handle is
    // opened inside the callback and stays open through the whole run.
    int held = -1;
    Install(
        [&](TMain&) { held = ::open((Card() / "photos.txt").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644); },
        1, c.Mode);
    // Without an open file the card would be ejected and the test would prove nothing. The handle
    // is closed here so that it does not hinder the unmounting in TearDown.
    ASSERT_GE(held, 0);
    ::close(held);
    const std::string completion = ShownTexts().back();
    EXPECT_EQ(completion.rfind(c.Completion, 0), 0u) << completion;
    // The reason follows the completion text in a paragraph of its own.
    const size_t note = completion.find(std::string("\r\n\r\n") + c.NotEjected);
    ASSERT_NE(note, std::string::npos) << completion;
    // The search starts at the note, so the reason must stand in or after it and not in the
    // completion text before.
    EXPECT_NE(completion.find(c.InUse, note), std::string::npos) << completion;
    EXPECT_TRUE(testing::FindMount(Card().string())) << "a card in use stays mounted";
}

INSTANTIATE_TEST_SUITE_P(Languages, CardInUseAsRoot,
                         ::testing::Values(InUseCase{"0", "en", "The installation was completed.\r\n",
                                                     "The SD card was not ejected: ", " is still in use"},
                                           InUseCase{"1", "ja", "インストールが完了しました。\r\n",
                                                     "SDカードは取り出されませんでした: ", "使われています"}),
                         [](const ::testing::TestParamInfo<InUseCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST_F(InstallRedetectionAsRoot, ACardPulledOutBeforeTheInstallButtonIsNoDriveAndNothingIsWritten)
{
    // Filled in the callback, just before the run, so that only changes made by the run itself can
    // show up as a difference.
    std::map<std::string, std::string> programDrive;
    Install([&](TMain&) {
        programDrive = Tree(root / "c");
        ASSERT_NO_FATAL_FAILURE(PullCardOut());
    });
    EXPECT_EQ(ShownTexts().back(),
              "The installation was discontinued because it had failed in the backup.\r\n"
              "Is not the folder at the installation destination opened?");
    EXPECT_TRUE(app.Terminated());
    // With the card gone its mount point is an ordinary empty folder on the host, where files
    // could be written without any error.
    EXPECT_TRUE(fs::is_empty(Card())) << "the folder that the card left behind";
    // The program's own drive must not be taken as the target instead.
    EXPECT_EQ(Tree(root / "c"), programDrive);
}

} // namespace
} // namespace pellarn
