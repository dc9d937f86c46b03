#include "drives/drive_dialog.h"

#include "drives/drive_list.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/forms_testing.h"
#include "platform/posix/drive_table.h"
#include "text/split_ml.h"
#include "text/split_ml_testing.h"

#include "support/dialog_script.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"
#include "support/udisks_daemon.h"

#include <gtest/gtest.h>

#include <QTest>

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

    // Lets the event loop run until the condition holds, for at most ten seconds.
    static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

    std::vector<std::string> Items() const
    {
        std::vector<std::string> items;
        for (int i = 0; i < dialog.DriveLst.ItemCount(); ++i)
            items.push_back(dialog.DriveLst.Item(i));
        return items;
    }

    // What a new scan would list now.
    static std::vector<std::string> ScannedItems()
    {
        std::vector<std::string> items;
        for (char letter = 'C'; letter <= 'Z'; ++letter)
            if (std::optional<ListedDrive> listed = ListDrive({letter, ':', '\\'}))
                items.push_back(listed->ItemText);
        return items;
    }

    bool Selected(char letter) const
    {
        return ItemOf(letter) >= 0 && dialog.DriveLst.ItemIndex() == ItemOf(letter) &&
               dialog.SelDrive() == std::string{letter, ':'};
    }

    testing::TempFolder folder_;
    TApplication app;
    DialogScript script;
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
    const std::vector<std::string> texts = ShownTexts();
    ASSERT_EQ(texts.size(), 2u) << "the refusal shows no message";
    EXPECT_EQ(texts[1], "The drive such as HDD was selected.\r\nIs the installation continued?");

    // The pulled card's letter leads nowhere, neither to the folder it left nor to the other card.
    EXPECT_EQ(MakeFolderPath(chosen + "\\pellarn2\\"), ErrorPathNotFound);
    EXPECT_TRUE(std::filesystem::is_empty(card));
    EXPECT_TRUE(std::filesystem::is_empty(second));
}

TEST_F(DriveDialogRedetectionAsRoot,
       WhileTheDialogIsOpenTheListFollowsTheMountsAndTheUntouchedChoiceFollowsTheRule)
{
    MountCard("DISK"); // preselected at the scan, so that choosing C: is a change
    ASSERT_TRUE(dialog.ScanDrives(main.PrgBar, main));
    const std::vector<std::string> before = Items();
    const int preselected = dialog.DriveLst.ItemIndex();
    char system = 0;
    script.Then([&](const ShownDialog& shown) {
        // A card mounted while the dialog is open is listed as a scan would list it, and preselected.
        const std::string card = MountCard("CARD");
        ASSERT_TRUE(WaitFor([&] { return LetterAt(card) != 0 && ItemOf(LetterAt(card)) >= 0; }))
            << "the card mounted never came into the list";
        const char first = LetterAt(card);
        EXPECT_EQ(Items(), ScannedItems());
        EXPECT_TRUE(Selected(first));
        EXPECT_EQ(dialog.BitBtn1.Caption(), std::string("Newly installed to ") + first + ":.");

        // Taken out again: gone from the list, and the preselection back where it was.
        ASSERT_EQ(umount2(card.c_str(), MNT_DETACH), 0);
        ASSERT_TRUE(WaitFor([&] { return ItemOf(first) == -1; })) << "the card unmounted stayed listed";
        EXPECT_EQ(Items(), before);
        EXPECT_EQ(dialog.DriveLst.ItemIndex(), preselected);

        // The user's choice stays while another card comes and goes.
        system = dialog.DriveLst.Item(0)[0];
        UserSelect(dialog.DriveLst, 0);
        const std::string second = MountCard("SECOND");
        ASSERT_TRUE(WaitFor([&] { return LetterAt(second) != 0 && ItemOf(LetterAt(second)) >= 0; }));
        const char secondLetter = LetterAt(second);
        EXPECT_NE(secondLetter, first) << "a letter is never given twice";
        EXPECT_TRUE(Selected(system));

        // A chosen card that goes gives the choice back to the rule, which then follows the next card.
        UserSelect(dialog.DriveLst, ItemOf(secondLetter));
        ASSERT_EQ(umount2(second.c_str(), MNT_DETACH), 0);
        ASSERT_TRUE(WaitFor([&] { return ItemOf(secondLetter) == -1; }));
        EXPECT_EQ(dialog.DriveLst.ItemIndex(), preselected);
        const std::string third = MountCard("THIRD");
        ASSERT_TRUE(WaitFor([&] { return LetterAt(third) != 0 && Selected(LetterAt(third)); }))
            << "the choice given back to the rule does not follow it";
        shown.Press(TModalResult::Cancel);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    EXPECT_EQ(script.Left(), 0u);
}

TEST_F(DriveDialogRedetectionAsRoot, TheListWaitsWhileAQuestionAboutTheChoiceIsOpen)
{
    MountCard("DISK");
    ASSERT_TRUE(dialog.ScanDrives(main.PrgBar, main));
    const std::vector<std::string> before = Items();
    std::string card;
    script.Then([&](const ShownDialog&) {
        UserSelect(dialog.DriveLst, 0);
        ASSERT_EQ(dialog.SelDrive(), "C:");
        UserClick(dialog.BitBtn1);
        EXPECT_TRUE(WaitFor([&] { return Items() != before; }))
            << "the list did not follow after the refusal";
        EXPECT_EQ(Items(), ScannedItems());
        EXPECT_TRUE(Selected('C')) << "the user's choice stays";
        UserClick(dialog.CancelBtn);
    });
    script.Then([&](const ShownDialog& shown) {
        // The refusal of C: is open: a card comes, and the list stays as the user saw it meanwhile.
        card = MountCard("CARD");
        // Longer than the list takes to follow a mount while nothing is open.
        QTest::qWait(1500);
        EXPECT_EQ(Items(), before);
        shown.Press(TModalResult::OK);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    EXPECT_EQ(script.Left(), 0u);
    EXPECT_NE(LetterAt(card), 0);
}

// A UDisks2 of the test's own that marks a card for automounting by its label, so that a card attached
// only once the dialog is open is one.
class DriveDialogUdisksAsRoot : public testing::UdisksCardsAsRoot
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UdisksCardsAsRoot::SetUp());
        if (IsSkipped())
            return;
        ResetMLStateForTests();
        SetMLType(0);
    }
    void TearDown() override
    {
        UdisksCardsAsRoot::TearDown();
        ResetMLStateForTests();
    }

    TApplication app;
    DialogScript script;
    MainWindow& main = app.CreateForm<MainWindow>();
    TDrvSel& dialog = app.CreateForm<TDrvSel>();
};

TEST_F(DriveDialogUdisksAsRoot, ACardInsertedWhileTheDialogIsOpenIsMountedThroughUdisksListedAndPreselected)
{
    ASSERT_NO_FATAL_FAILURE(udisks_.Start({}, mounted_));
    testing::WriteHostFile(
        "/run/udev/rules.d/99-pellarn-late.rules",
        "ENV{ID_FS_LABEL}==\"LATECARD\", ENV{UDISKS_AUTO}=\"1\", ENV{UDISKS_SYSTEM}=\"0\", "
        "ENV{UDISKS_IGNORE}=\"0\"\n");
    ASSERT_EQ(std::system("udevadm control --reload"), 0);
    ASSERT_TRUE(dialog.ScanDrives(main.PrgBar, main));
    const std::vector<std::string> before = [&] {
        std::vector<std::string> items;
        for (int i = 0; i < dialog.DriveLst.ItemCount(); ++i)
            items.push_back(dialog.DriveLst.Item(i));
        return items;
    }();
    std::string item;
    script.Then([&](const ShownDialog& shown) {
        const std::string card = AttachExt4Card("LATECARD");
        ASSERT_FALSE(card.empty());
        ShowAsRemovable(card);
        const bool listed = QTest::qWaitFor(
            [&] {
                item = dialog.DriveLst.Text();
                return item.ends_with(" Removable [LATECARD]");
            },
            30000);
        EXPECT_TRUE(listed) << "the card inserted was not mounted and preselected\n" << udisks_.Logs();
        const std::string point = MountPointOf(card);
        EXPECT_EQ(point, "/media/root/LATECARD");
        if (!point.empty())
            mounted_.push_back(point);
        EXPECT_EQ(dialog.DriveLst.ItemCount(), static_cast<int>(before.size()) + 1);
        EXPECT_EQ(dialog.SelDrive(), item.substr(0, 2));
        shown.Press(TModalResult::Cancel);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
}

TEST_F(DriveDialogUdisksAsRoot, ACardWhoseMountFailsIsTriedOnceNotAgainAndAgain)
{
    ASSERT_NO_FATAL_FAILURE(udisks_.Start({}, mounted_));
    testing::WriteHostFile(
        "/run/udev/rules.d/99-pellarn-late.rules",
        "ENV{ID_FS_LABEL}==\"FAILCARD\", ENV{UDISKS_AUTO}=\"1\", ENV{UDISKS_SYSTEM}=\"0\", "
        "ENV{UDISKS_IGNORE}=\"0\"\n");
    ASSERT_EQ(std::system("udevadm control --reload"), 0);
    // Each mount that UDisks2 tries shows as a job object added on the bus.
    testing::TempFolder logs;
    const std::string jobs = logs / "jobs.log";
    testing::ChildProcess monitor;
    ASSERT_TRUE(monitor.Start(
        {testing::FindProgram("dbus-monitor"), "--system",
         "type='signal',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'"},
        jobs));
    ASSERT_TRUE(dialog.ScanDrives(main.PrgBar, main));
    std::string card;
    script.Then([&](const ShownDialog& shown) {
        // A card whose file system the kernel here cannot mount: each failed mount closes the device,
        // and udev then synthesises a change of it.
        card = AttachCard("FAILCARD", "mkfs.vfat -n");
        ASSERT_FALSE(card.empty());
        ShowAsRemovable(card);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return testing::ReadLog(jobs).find("/org/freedesktop/UDisks2/jobs/") != std::string::npos;
            },
            10000))
            << "no mount was tried";
        // Long enough for several rounds of a mount, its synthesised change and the list made anew.
        QTest::qWait(3000);
        shown.Press(TModalResult::Cancel);
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    const std::string said = ::testing::internal::GetCapturedStderr();
    monitor.Stop();
    if (!MountPointOf(card).empty()) {
        mounted_.push_back(MountPointOf(card));
        GTEST_SKIP() << "the kernel here mounts vfat: no mount fails";
    }
    EXPECT_NE(said.find("could not mount " + card), std::string::npos) << said;
    size_t tried = 0;
    const std::string log = testing::ReadLog(jobs);
    for (size_t at = log.find("object path \"/org/freedesktop/UDisks2/jobs/"); at != std::string::npos;
         at = log.find("object path \"/org/freedesktop/UDisks2/jobs/", at + 1))
        ++tried;
    EXPECT_LE(tried, 2u) << log;
}

} // namespace
} // namespace pellarn
