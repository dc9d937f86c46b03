/*
 * Checks how media that are not mounted are found, mounted, described and ejected, with and
 * without UDisks2. The first tests call the deciding functions on objects built by hand and on
 * fixture folders, so they need no devices. The tests on the UdisksAsRoot fixture work on attached
 * cards instead: they attach them, start the daemon with the hints collected so far, let a scan of
 * the drives do the mounting, and then eject by drive letter. The order matters, as the daemon
 * gets its hints only once, at its start. Mount points that a test adds are kept in a shared list
 * to be undone at the end.
 */
#include "platform/eject.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/udisks_objects.h"
#include "platform/posix/unmounted_media.h"

#include "support/loop_cards.h"
#include "support/mounted_card.h"
#include "support/udisks_daemon.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pellarn {
namespace {

using testing::CardHint;
using testing::FindMount;

std::string FixtureRoot(const char* name)
{
    return std::string(PELLARN_FIXTURES) + "/volumes/" + name;
}

// Gives a block that would be mounted as it stands, as the unchanged sdb1 shows below. Each case
// then alters just the properties it is about, so the result can be traced to them.
UdisksBlock FileSystemBlock(const std::string& device)
{
    UdisksBlock block;
    block.ObjectPath = "/org/freedesktop/UDisks2/block_devices/" + device;
    block.Device = "/dev/" + device;
    // UDisks2 uses the path "/" for a block that belongs to no drive, so no drive can vouch for
    // this block unless a case names one.
    block.Drive = "/";
    block.IdUsage = "filesystem";
    block.IdType = "vfat";
    block.HintAuto = true;
    block.HintSystem = false;
    block.HasFileSystem = true;
    return block;
}

TEST(ChooseAutomountsTest, TakesWhatADesktopWouldMount)
{
    UdisksObjects objects;
    // The flags stand in the order Removable, MediaRemovable, Ejectable, CanPowerOff. The two
    // drives differ in whether they are removable, which is what decides about the blocks with a
    // system hint.
    objects.Drives.push_back({"/org/freedesktop/UDisks2/drives/Reader", true, true, false, true});
    objects.Drives.push_back({"/org/freedesktop/UDisks2/drives/Disk", false, false, false, false});
    auto add = [&](const std::string& name, auto change) {
        UdisksBlock block = FileSystemBlock(name);
        change(block);
        objects.Blocks.push_back(block);
    };
    add("sdb1", [](UdisksBlock&) {});
    add("mmcblk0p1", [](UdisksBlock& b) { // a card in a reader that UDisks2 counts a system device
        b.HintSystem = true;
        b.Drive = "/org/freedesktop/UDisks2/drives/Reader";
    });
    add("sdc1", [](UdisksBlock& b) { b.MountPoints = {"/media/u/STICK"}; });
    add("sdd1", [](UdisksBlock& b) { b.HintAuto = false; });
    add("sde1", [](UdisksBlock& b) { b.HintIgnore = true; });
    add("sdf1", [](UdisksBlock& b) { b.IdUsage = "crypto"; });
    add("sdg", [](UdisksBlock& b) { b.HasFileSystem = false; });
    // This has the same system hint as mmcblk0p1 but sits on a fixed drive, so it is neither
    // mounted nor mentioned. The hint alone does not decide; it is overruled only by a removable
    // drive.
    add("sda2", [](UdisksBlock& b) {
        b.HintSystem = true;
        b.Drive = "/org/freedesktop/UDisks2/drives/Disk";
    });
    add("loop0", [](UdisksBlock& b) { b.HintSystem = true; });

    auto devices = [](const std::vector<const UdisksBlock*>& blocks) {
        std::vector<std::string> names;
        for (const UdisksBlock* block : blocks)
            names.push_back(block->Device);
        return names;
    };
    const AutomountChoice choice = ChooseAutomounts(objects);
    // The lists are compared whole, so the order of the blocks counts too, and a block that turns
    // up in neither list is checked by its absence: sdc1 is mounted already, sde1 is ignored, sdf1
    // is encrypted and sdg has no file system.
    EXPECT_EQ(devices(choice.Mount), (std::vector<std::string>{"/dev/sdb1", "/dev/mmcblk0p1"}));
    // A file system without the automount hint is left to the user, who can then be told how to
    // mount it.
    EXPECT_EQ(devices(choice.LeftToUser), (std::vector<std::string>{"/dev/sdd1"}));
}

TEST(ChooseReleaseTest, ReadersEjectTheirCardAndSticksPowerOff)
{
    struct Case
    {
        const char* Name;
        UdisksDrive Drive;
        DriveRelease Release;
    };
    // Removable media are ejected from a reader even if it could be powered off, since that would
    // take the reader away with the card. A stick is powered off where it can be, and ejected
    // otherwise. A drive that can do neither gets no release step.
    const Case cases[] = {
        // ObjectPath, Removable, MediaRemovable, Ejectable, CanPowerOff
        {"USB card reader", {"r", true, true, true, true}, DriveRelease::Eject},
        {"built-in reader", {"m", true, true, false, false}, DriveRelease::None},
        {"USB stick", {"s", true, false, false, true}, DriveRelease::PowerOff},
        {"stick that can only eject", {"e", true, false, true, false}, DriveRelease::Eject},
        {"fixed disk", {"d", false, false, false, false}, DriveRelease::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseRelease(c.Drive), c.Release) << c.Name;
}

TEST(ByteStringTest, EndsAtTheFirstZero)
{
    // UDisks2 sends paths as byte arrays that end with a zero, and that zero must not become part
    // of the text. An array without one is taken whole, and an empty array gives an empty text.
    EXPECT_EQ(TextOfByteString({'/', 'm', 'n', 't', 0}), "/mnt");
    EXPECT_EQ(TextOfByteString({'/', 'a'}), "/a");
    EXPECT_EQ(TextOfByteString({}), "");
}

// The usb_stick machine: a fixed disk (sda1 mounted at /), a stick (sdb1, vfat "MY STICK"), an empty
// reader slot (sdc) and an optical drive (sr0).
TEST(UnmountedMediaTest, NamesTheStickOnlyWhileNothingMountsIt)
{
    const std::string root = FixtureRoot("usb_stick");
    // Only the fixed disk is mounted here. Sda1 is thus left out because it is in use, and the
    // stick is the one medium to report.
    const std::string system = "21 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n";
    const std::vector<UnmountedMedium> media = FindUnmountedMedia(root, ParseMountInfo(system));
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].Device, "/dev/sdb1");
    EXPECT_EQ(media[0].FileSystemType, "vfat");
    EXPECT_EQ(media[0].Label, "MY STICK");
    // The way to mount decides which command the hint suggests: a plain mount with a target folder
    // for root, or udisksctl, which picks the mount point itself.
    const std::string hint = UnmountedMediumHint(media[0], MountWay::AsRoot);
    EXPECT_NE(hint.find("/dev/sdb1 (vfat, \"MY STICK\")"), std::string::npos) << hint;
    EXPECT_NE(hint.find("mount /dev/sdb1 /mnt/card"), std::string::npos) << hint;
    EXPECT_NE(UnmountedMediumHint(media[0], MountWay::ThroughUdisks).find("udisksctl mount -b /dev/sdb1"),
              std::string::npos);

    // The added line mounts sdb1, whose device number is 8:17 because each sd disk takes 16 minor
    // numbers: 16 for sdb and 1 for its first partition. With it mounted, nothing is left to
    // report.
    const std::string stickMounted = system + "90 21 8:17 / /media/carl/STICK rw - vfat /dev/sdb1 rw\n";
    EXPECT_TRUE(FindUnmountedMedia(root, ParseMountInfo(stickMounted)).empty());
}

TEST(UnmountedMediaTest, SdCardInABuiltInReaderCounts)
{
    // The reader's disk reports "removable" 0; the card type tells it apart from eMMC.
    const std::vector<UnmountedMedium> media = FindUnmountedMedia(
        FixtureRoot("sd_card_reader"), ParseMountInfo("22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"));
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].Device, "/dev/mmcblk0p1");
}

// Keeps the hint of each attached card until the daemon starts. Its helpers report trouble through
// gtest failures or an empty text, so the tests check for both before they go on.
class UdisksAsRoot : public testing::UdisksCardsAsRoot
{
  protected:
    // A removable card that UDisks2 marks for automounting, with its hints; the daemon is started
    // once every card is attached.
    std::string AttachRemovableCard(const std::string& label, CardHint hint = CardHint::Automount)
    {
        // An empty device means that attaching failed. The empty text is passed on and no hint is
        // recorded, and the tests stop at their HasFailure check.
        const std::string device = AttachExt4Card(label);
        if (device.empty())
            return {};
        ShowAsRemovable(device);
        hints_.push_back({device, hint});
        return device;
    }

    void StartUdisks() { udisks_.Start(hints_, mounted_); }

    // The card at a mount point made by UDisks2 is one the scan found; undone at the end if still there.
    std::string MountedByScan(const std::string& device)
    {
        // Called for its effect: the scan behind it is what mounts the card, and the mount point
        // can be looked up only afterwards.
        CurrentDrives();
        const std::string point = MountPointOf(device);
        if (!point.empty())
            mounted_.push_back(point);
        return point;
    }

    std::vector<testing::DeviceHints> hints_;
};

TEST_F(UdisksAsRoot, ScanMountsTheCardsMarkedForAutomountingAndOnlyThose)
{
    const std::string card = AttachRemovableCard("CARD");
    const std::string ignored = AttachRemovableCard("IGNORED", CardHint::Ignored);
    const std::string manual = AttachRemovableCard("MANUAL", CardHint::Manual);
    const std::string system = AttachRemovableCard("SYSTEM", CardHint::System);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartUdisks());

    ::testing::internal::CaptureStderr();
    // The scan runs while the error output is captured, and the capture ends before any check, so
    // a failed check does not leave it switched on.
    const std::string point = MountedByScan(card);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(point.empty()) << udisks_.Logs();
    EXPECT_EQ(point, "/media/root/CARD");
    // The card that the user mounts is named with the way to do it; the others are not named.
    EXPECT_NE(said.find(manual + " (ext4, \"MANUAL\") holds a medium that is not mounted"), std::string::npos)
        << said;
    EXPECT_NE(said.find("udisksctl mount -b " + manual), std::string::npos) << said;
    // The space after the name keeps one device from matching as the start of another, such as
    // /dev/loop1 within /dev/loop10.
    for (const std::string& device : {card, ignored, system})
        EXPECT_EQ(said.find(device + " "), std::string::npos) << said;
    const char letter = LetterAt(point);
    // A letter of 0 means that no drive has this mount point. The test must stop here, since the
    // entry looked up by this letter is used below without a further check.
    ASSERT_NE(letter, 0);
    const DriveEntry* drive = CurrentDrives().Find(letter);
    EXPECT_EQ(drive->Type, DriveRemovable);
    EXPECT_EQ(drive->Label, "CARD");
    for (const std::string& device : {ignored, manual, system})
        EXPECT_EQ(MountPointOf(device), "") << device;

    // The next scan finds it mounted and leaves it under its letter.
    RefreshDrives();
    EXPECT_EQ(LetterAt(point), letter);
    // Exactly one mount point shows that the second scan did not mount the card again on top of
    // the first mount.
    EXPECT_EQ(udisks_.BlockOf(card).MountPoints, (std::vector<std::string>{point}));
}

TEST_F(UdisksAsRoot, EjectUnmountsThroughUdisksAndTheScanLeavesTheCardAlone)
{
    const std::string card = AttachRemovableCard("CARD");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartUdisks());
    const std::string point = MountedByScan(card);
    ASSERT_FALSE(point.empty()) << udisks_.Logs();
    // The length is given because the content holds zero bytes; without it the string would end
    // after the first byte.
    testing::WriteHostFile(point + "/pellarn2/version.dat", std::string("\x08\x00\x00\x02", 4));

    const EjectResult result = EjectDrive(LetterAt(point));
    EXPECT_EQ(result.Outcome, EjectOutcome::Ejected) << result.Reason;
    // The release is checked from both ends: the card has no mount point any more, and UDisks2
    // lists none for it either.
    EXPECT_EQ(MountPointOf(card), "");
    EXPECT_TRUE(udisks_.BlockOf(card).MountPoints.empty());

    // The card is still attached and still marked for automounting, so a scan that went by the
    // hints alone would mount it again right after the eject.
    RefreshDrives();
    EXPECT_EQ(MountPointOf(card), "");
}

TEST_F(UdisksAsRoot, CardInUseIsBusyAndStaysMounted)
{
    const std::string card = AttachRemovableCard("CARD");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartUdisks());
    const std::string point = MountedByScan(card);
    ASSERT_FALSE(point.empty()) << udisks_.Logs();
    const std::string file = point + "/held.txt";
    testing::WriteHostFile(file, "kept");
    // An open descriptor keeps the file system busy, so an ordinary unmount fails. It is closed
    // right after the eject attempt, so that it does not also block the cleanup.
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    // The letter is read before the eject because the reason is expected to name it, for instance
    // as "E:".
    const char letter = LetterAt(point);
    const EjectResult result = EjectDrive(letter);
    ::close(held);
    EXPECT_EQ(result.Outcome, EjectOutcome::Busy) << result.Reason;
    EXPECT_NE(result.Reason.find(std::string(1, letter) + ":"), std::string::npos) << result.Reason;
    EXPECT_EQ(MountPointOf(card), point);
    EXPECT_EQ(testing::ReadHostFile(file), "kept");
}

TEST_F(UdisksAsRoot, CardMountedByHandIsEjectedEverywhere)
{
    // With the manual hint the scan leaves the card alone, so the mounts in this test are the ones
    // made by hand.
    const std::string card = AttachRemovableCard("CARD", CardHint::Manual);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartUdisks());
    const std::string point = MountCard(card, "card");
    const std::string again = folder_ / "again";
    std::filesystem::create_directories(again);
    // A bind mount shows the same file system at a second place. Unmounting only the first would
    // leave the card in use, so an eject has to undo both.
    ASSERT_EQ(mount(point.c_str(), again.c_str(), nullptr, MS_BIND, nullptr), 0);
    mounted_.push_back(again);

    const EjectResult result = EjectDrive(LetterAt(point));
    EXPECT_EQ(result.Outcome, EjectOutcome::Ejected) << result.Reason;
    EXPECT_EQ(MountPointOf(card), "");
}

// Without UDisks2 (no system bus in the test's namespace) the scan says how to mount the card, once.
TEST_F(UdisksAsRoot, WithoutUdisksTheScanNamesTheUnmountedCardOnce)
{
    const std::string card = AttachRemovableCard("CARD");
    ASSERT_FALSE(HasFailure());
    // An empty tmpfs over /run hides the socket of the system bus, so UDisks2 cannot be reached.
    // It goes on the list of mounts to undo, as the real /run must come back.
    ASSERT_EQ(mount("pellarn-test", "/run", "tmpfs", 0, "size=1m"), 0);
    mounted_.push_back("/run");

    ::testing::internal::CaptureStderr();
    // Two scans are made on purpose: the first names the card, and the second must stay silent
    // about it.
    CurrentDrives();
    RefreshDrives();
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string hint = card + " holds a medium that is not mounted";
    EXPECT_NE(said.find(hint), std::string::npos) << said;
    EXPECT_NE(said.find("mount " + card + " /mnt/card"), std::string::npos) << said;
    // The first and the last place of the hint are the same only if it occurs once.
    EXPECT_EQ(said.find(hint), said.rfind(hint)) << "named once:\n" << said;
    EXPECT_EQ(MountPointOf(card), "");
}

} // namespace
} // namespace pellarn
