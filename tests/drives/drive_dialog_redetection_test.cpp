#include "drives/drive_dialog.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/form_input.h"
#include "platform/posix/drive_table.h"
#include "text/split_ml.h"

#include "support/dialog_script.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pellarn {
namespace {

class MainWindow : public TForm
{
  public:
    MainWindow() { SetCaption("Pellarn Ver2.06 stable setup"); }
    TProgressBar PrgBar{*this, {8, 32, 305, 17, 5}};
};

// The machine's own volumes and RAM-disk cards mounted by the test, all in a mount namespace of the
// test's own; the cards are pulled out and put in while the dialog is open.
class DriveDialogRedetectionAsRoot : public testing::DetectedDrivesAsRoot
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DetectedDrivesAsRoot::SetUp());
        if (IsSkipped())
            return;
        ResetMLStateForTests();
        SetMLType(0);
    }
    void TearDown() override
    {
        DetectedDrivesAsRoot::TearDown();
        ResetMLStateForTests();
    }

    std::string MountCard(const std::string& name)
    {
        const std::string point = folder_ / name;
        std::filesystem::create_directories(point);
        if (mount("pellarn-test", point.c_str(), "tmpfs", 0, "size=1m") != 0)
            ADD_FAILURE() << "mount " << point;
        mounted_.push_back(point);
        return point;
    }

    static char LetterAt(const std::string& point)
    {
        for (const DriveEntry& entry : CurrentDrives().Entries())
            if (entry.HostRoot == point)
                return entry.Letter;
        return 0;
    }

    int ItemOf(char letter) const
    {
        for (int i = 0; i < dialog.DriveLst.ItemCount(); ++i)
            if (dialog.DriveLst.Item(i)[0] == letter)
                return i;
        return -1;
    }

    testing::TempFolder folder_;
    TApplication app;
    DialogScript script{app};
    MainWindow& main = app.CreateForm<MainWindow>();
    TDrvSel& dialog = app.CreateForm<TDrvSel>();
};

TEST_F(DriveDialogRedetectionAsRoot, ACardPulledOutIsRefusedAtOkAndOneMountedMeanwhileGetsANewLetter)
{
    const std::string card = MountCard("CARD");
    ASSERT_TRUE(dialog.ScanDrives(main.PrgBar, main));
    const char pulled = LetterAt(card);
    ASSERT_NE(pulled, 0);
    ASSERT_GE(ItemOf(pulled), 0);
    dialog.Show();
    UserSelect(dialog.DriveLst, ItemOf(pulled));
    const std::string chosen = std::string(1, pulled) + ":";
    ASSERT_EQ(dialog.SelDrive(), chosen);

    char added = 0;
    std::string second;
    script.Then([&](const ShownDialog&) {
        ASSERT_EQ(umount2(card.c_str(), MNT_DETACH), 0);
        second = MountCard("SECOND");
        UserClick(dialog.BitBtn1);
        EXPECT_TRUE(dialog.Visible()) << "a drive that is gone is not valid";
        EXPECT_EQ(ItemOf(pulled), -1);
        added = LetterAt(second);
        EXPECT_NE(added, 0);
        EXPECT_NE(added, pulled);
        EXPECT_GE(ItemOf(added), 0);
        EXPECT_NE(dialog.SelDrive(), chosen);

        UserSelect(dialog.DriveLst, ItemOf(added));
        UserClick(dialog.BitBtn1); // a RAM disk: asked, answered Yes
    });
    script.ThenPress(TModalResult::Yes);
    EXPECT_EQ(dialog.ShowModal(), TModalResult::OK);
    EXPECT_EQ(dialog.SelDrive(), std::string(1, added) + ":");
    const std::vector<std::string> texts = ShownTexts(app);
    ASSERT_EQ(texts.size(), 2u) << "the refusal shows no message";
    EXPECT_EQ(texts[1], "The drive such as HDD was selected.\r\nIs the installation continued?");

    // The pulled card's letter leads nowhere, neither to the folder it left nor to the other card.
    EXPECT_EQ(MakeFolderPath(chosen + "\\pellarn2\\"), ErrorPathNotFound);
    EXPECT_TRUE(std::filesystem::is_empty(card));
    EXPECT_TRUE(std::filesystem::is_empty(second));
}

} // namespace
} // namespace pellarn
