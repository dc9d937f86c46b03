/*
 * Tests the eject of a card on two levels. The planning tests hand PlanEject a mount table written
 * out as text and a fixture tree, then look at the Card or the Refusal that comes back, so they
 * mount nothing. The EjectAsRoot tests mount real file systems, take the drive letter from
 * LetterAt while the card is in place, call EjectDrive and ask FindMount what is still mounted. In
 * both, the cases that must be refused differ from an ejectable card in few points, so that a
 * refusal can be traced to its cause.
 */
#include "platform/eject.h"

#include "platform/posix/eject_plan.h"
#include "platform/posix/mountinfo.h"

#include "support/child_process.h"
#include "support/loop_cards.h"
#include "support/mounted_card.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace pellarn {
namespace {

using testing::FindMount;
using testing::ReadHostFile;
using testing::WriteHostFile;

// The length is given because the bytes contain zeros: built from the pointer alone, the string
// would end at the first zero and hold one byte instead of four.
const std::string VersionBytes("\x08\x00\x00\x02", 4);

std::string FixtureRoot(const char* name)
{
    return std::string(PELLARN_FIXTURES) + "/volumes/" + name;
}

// The drive that PlanEject accepts when the mount table fits. Tests of a refusal start from it and
// change what they are about, so it must stay ejectable or they would pass for the wrong reason.
DriveEntry DetectedRemovable(const std::string& hostRoot)
{
    DriveEntry drive;
    drive.Letter = 'E';
    drive.HostRoot = hostRoot;
    drive.Type = DriveRemovable;
    drive.Mount = MountStamp{1, 1};
    drive.Origin = DriveOrigin::Detected;
    return drive;
}

// One line of the mount table and the verdict on it. Name also becomes part of the test's name, so
// it must be unique within the suite.
struct PlanCase
{
    const char* Name;
    std::string MountLine; // the card's line of the mount table, mounted at /media/u/CARD
    bool Ejectable;
};

class PlanEjectTest : public ::testing::TestWithParam<PlanCase>
{
};

// The usb_stick machine knows the block device 8:17 (sdb1 on the disk sdb).
TEST_P(PlanEjectTest, TakesOnlyFileSystemsOnABlockDevice)
{
    const PlanCase& c = GetParam();
    // The root file system stands before the card's line, as its parent mount 21. It also carries
    // the optional field "shared:1" ahead of the " - ", which the card's lines lack, so the parser
    // has to cope with both forms.
    const std::string table = "21 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n" + c.MountLine + "\n";
    const EjectPlan plan =
        PlanEject(FixtureRoot("usb_stick"), DetectedRemovable("/media/u/CARD"), ParseMountInfo(table));
    // Must be an ASSERT: the branch below reads through plan.Card, which is undefined when the
    // optional is empty.
    ASSERT_EQ(plan.Card.has_value(), c.Ejectable) << plan.Refusal;
    if (c.Ejectable) {
        EXPECT_EQ(plan.Card->Device, "/dev/sdb1");
        EXPECT_EQ(plan.Card->DiskName, "sdb");
    } else {
        // A refusal has to name the drive by its letter, here "E:" from the entry's Letter.
        EXPECT_NE(plan.Refusal.find("E:"), std::string::npos) << plan.Refusal;
    }
}

// The device number decides most cases. 8:17 is known to the fixture, while 8:99 is not, and the
// numbers with major 0 belong to no block device. fuse.fusefat is refused although its source
// reads /dev/sdb1, so for it the source name is not enough. The last case has the right device but
// mounts it at another folder than the drive's HostRoot.
INSTANTIATE_TEST_SUITE_P(
    Mounts, PlanEjectTest,
    ::testing::Values(PlanCase{"vfat", "90 21 8:17 / /media/u/CARD rw - vfat /dev/sdb1 rw", true},
                      PlanCase{"fuseblk", "90 21 8:17 / /media/u/CARD rw - fuseblk /dev/sdb1 rw", true},
                      // A FUSE server reading the device itself is no card that a lock can follow.
                      PlanCase{"fusefat", "90 21 0:61 / /media/u/CARD rw - fuse.fusefat /dev/sdb1 rw", false},
                      PlanCase{"tmpfs", "90 21 0:62 / /media/u/CARD rw - tmpfs tmpfs rw", false},
                      PlanCase{"nfs", "90 21 0:63 / /media/u/CARD rw - nfs srv:/x rw", false},
                      PlanCase{"unknown device", "90 21 8:99 / /media/u/CARD rw - ext4 /dev/sdz9 rw", false},
                      PlanCase{"not mounted", "90 21 8:17 / /media/u/OTHER rw - vfat /dev/sdb1 rw", false}),
    [](const ::testing::TestParamInfo<PlanCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "unknown
        // device" becomes "unknown_device".
        std::string name = info.param.Name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(PlanEjectKindsTest, RefusesDrivesThatAreNoDetectedRemovableCard)
{
    const std::vector<MountInfoEntry> mounts =
        ParseMountInfo("90 21 8:17 / /media/u/CARD rw - vfat /dev/sdb1 rw\n");
    // The first three drives point at a card that is mounted and would be ejectable; each has one
    // field changed, so that field alone must bring the refusal. The fourth has no medium, and its
    // HostRoot is a device node instead of a mount folder.
    DriveEntry fromTable = DetectedRemovable("/media/u/CARD");
    fromTable.Origin = DriveOrigin::Table;
    DriveEntry fixed = DetectedRemovable("/media/u/CARD");
    fixed.Type = DriveFixed;
    DriveEntry ramDisk = DetectedRemovable("/media/u/CARD");
    ramDisk.Type = DriveRamDisk;
    DriveEntry empty = DetectedRemovable("/dev/sdc");
    empty.HasMedium = false;
    for (const DriveEntry& drive : {fromTable, fixed, ramDisk, empty})
        EXPECT_FALSE(PlanEject(FixtureRoot("usb_stick"), drive, mounts).Card) << drive.HostRoot;
}

TEST(PlanEjectKindsTest, ListsEveryMountOfTheFileSystemTheLastFirst)
{
    const std::vector<MountInfoEntry> mounts =
        ParseMountInfo("90 21 8:17 / /media/u/CARD rw - vfat /dev/sdb1 rw\n"
                       "91 21 0:62 / /media/u/OTHER rw - tmpfs tmpfs rw\n"
                       "92 21 8:17 /DCIM /home/u/Photos rw - vfat /dev/sdb1 rw\n");
    const EjectPlan plan = PlanEject(FixtureRoot("usb_stick"), DetectedRemovable("/media/u/CARD"), mounts);
    ASSERT_TRUE(plan.Card);
    EXPECT_EQ(plan.Card->MountPoints, (std::vector<std::string>{"/home/u/Photos", "/media/u/CARD"}));
}

// What stays mounted once UDisks2 has undone its own mount; btrfs shows an anonymous number, not 8:17.
TEST(PlanEjectKindsTest, FindsTheMountsLeftAfterAnUnmountByTheirNumbersAndSource)
{
    // Each pass plans with both mounts present, then asks again with a table in which the card's
    // own mount is gone. The line "other" puts a different device, 8:33, at the card's old folder:
    // a search by folder would wrongly report /media/u/CARD, whereas number and source leave just
    // /home/u/Photos.
    for (const std::string numbers : {"8:17", "0:45"}) {
        SCOPED_TRACE(numbers);
        const std::string card = "90 21 " + numbers + " / /media/u/CARD rw - btrfs /dev/sdb1 rw\n";
        const std::string bound = "92 21 " + numbers + " /DCIM /home/u/Photos rw - btrfs /dev/sdb1 rw\n";
        const std::string other = "93 21 8:33 / /media/u/CARD rw - vfat /dev/sdc1 rw\n";
        const EjectPlan plan = PlanEject(FixtureRoot("usb_stick"), DetectedRemovable("/media/u/CARD"),
                                         ParseMountInfo(card + bound));
        ASSERT_TRUE(plan.Card) << plan.Refusal;
        EXPECT_EQ(RemainingMountPoints(*plan.Card, ParseMountInfo(bound + other)),
                  std::vector<std::string>{"/home/u/Photos"});
    }
}

// Adds a removable card to the loop devices of the base fixture. Mounts that a test makes by
// itself are entered in mounted_ as well.
class EjectAsRoot : public testing::LoopCardsAsRoot
{
  protected:
    // A removable ext4 card mounted at a folder named for it, holding one file.
    std::string MountRemovableCard(const std::string& label)
    {
        // On failure the returned folder is empty. A fatal failure ends only the function it
        // happens in, so the callers check HasFailure() before they use the folder.
        const std::string device = AttachExt4Card(label);
        if (device.empty())
            return {};
        // A loop device counts as a fixed disk, which EjectDrive refuses, so the device is
        // presented as removable before it is mounted.
        ShowAsRemovable(device);
        const std::string point = MountCard(device, label);
        WriteHostFile(point + "/pellarn2/version.dat", VersionBytes);
        return point;
    }
};

TEST_F(EjectAsRoot, RemovableCardIsUnmountedEverywhere)
{
    const std::string point = MountRemovableCard("CARD");
    ASSERT_FALSE(HasFailure());
    const std::string second = folder_ / "again";
    std::filesystem::create_directories(second);
    // A bind mount shows the same file system at a second folder. Undoing just the mount behind
    // the letter would leave the card in use here.
    ASSERT_EQ(mount(point.c_str(), second.c_str(), nullptr, MS_BIND, nullptr), 0);
    mounted_.push_back(second);

    const char letter = LetterAt(point);
    ASSERT_NE(letter, 0);
    ASSERT_EQ(CurrentDrives().Find(letter)->Type, DriveRemovable);
    const EjectResult result = EjectDrive(letter);
    EXPECT_EQ(result.Outcome, EjectOutcome::Ejected) << result.Reason;
    EXPECT_FALSE(FindMount(point));
    EXPECT_FALSE(FindMount(second));
}

// exFAT served by FUSE from the card's block device (fuseblk), as desktops without the kernel's driver
// mount it.
TEST_F(EjectAsRoot, ExfatCardThroughFuseIsUnmounted)
{
    // Formatting and mounting need both programs and access to /dev/fuse; where one is lacking the
    // test is skipped, not failed.
    if (testing::FindProgram("mkfs.exfat").empty() || testing::FindProgram("mount.exfat-fuse").empty() ||
        ::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no exfatprogs, exfat-fuse or /dev/fuse";
    const std::string device = AttachCard("EXCARD", "mkfs.exfat -L");
    ASSERT_FALSE(device.empty());
    ASSERT_NO_FATAL_FAILURE(ShowAsRemovable(device));
    const std::string point = folder_ / "EXCARD";
    std::filesystem::create_directories(point);
    ASSERT_EQ(
        testing::RunProgram({testing::FindProgram("mount.exfat-fuse"), device, point}, folder_ / "fuse.log"),
        0);
    mounted_.push_back(point);
    // Makes sure the mount is of the kind under test. A type such as fuse.fusefat would be refused
    // by the plan, and the eject below would fail for another reason.
    ASSERT_EQ(FindMount(point)->Type, "fuseblk");

    const char letter = LetterAt(point);
    ASSERT_NE(letter, 0);
    const EjectResult result = EjectDrive(letter);
    EXPECT_EQ(result.Outcome, EjectOutcome::Ejected) << result.Reason;
    EXPECT_FALSE(FindMount(point));
}

TEST_F(EjectAsRoot, BusyCardStaysMountedAndSaysWhy)
{
    const std::string point = MountRemovableCard("BUSY");
    ASSERT_FALSE(HasFailure());
    const char letter = LetterAt(point);
    ASSERT_NE(letter, 0);
    // An open file is enough to keep a file system from being unmounted.
    const int held = ::open((point + "/pellarn2/version.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    // The result is kept and the file closed before the checks, since a failing ASSERT returns at
    // once and would leave the descriptor open and the card busy.
    const EjectResult result = EjectDrive(letter);
    ::close(held);
    EXPECT_EQ(result.Outcome, EjectOutcome::Busy);
    EXPECT_NE(result.Reason.find(std::string(1, letter) + ":"), std::string::npos) << result.Reason;
    ASSERT_TRUE(FindMount(point));
    EXPECT_EQ(ReadHostFile(point + "/pellarn2/version.dat"), VersionBytes);
}

TEST_F(EjectAsRoot, OtherDrivesStayMounted)
{
    const std::string card = MountRemovableCard("CARD");
    const std::string disk = MountCard(AttachExt4Card("DISK"), "DISK"); // a loop device is a fixed disk
    const std::string ramDisk = MountTmpfs("RAM");
    ASSERT_FALSE(HasFailure());
    // Neither drive was passed to ShowAsRemovable: one is a plain loop device, the other a tmpfs
    // with no device behind it. Both have a letter, so the refusal comes from their kind and not
    // from an unknown drive.
    for (const std::string& point : {disk, ramDisk}) {
        const char letter = LetterAt(point);
        ASSERT_NE(letter, 0) << point;
        EXPECT_EQ(EjectDrive(letter).Outcome, EjectOutcome::NotEjectable) << point;
        EXPECT_TRUE(FindMount(point)) << point;
    }
    EXPECT_EQ(EjectDrive('Y').Outcome, EjectOutcome::NotEjectable); // no drive

    // The very card, named by a drive table file.
    {
        // The card could be ejected under its detected letter, but a drive that comes from a table
        // is refused whatever lies behind it. The block ends the table's life before the last
        // check.
        testing::TestDrives table('E', card);
        EXPECT_EQ(EjectDrive('E').Outcome, EjectOutcome::NotEjectable);
    }
    EXPECT_TRUE(FindMount(card));
}

TEST_F(EjectAsRoot, WhatTookTheCardsPlaceStaysMounted)
{
    const std::string point = MountRemovableCard("CARD");
    ASSERT_FALSE(HasFailure());
    const char letter = LetterAt(point);
    ASSERT_NE(letter, 0);
    // The letter was taken while CARD lay at this folder. Now another file system is mounted
    // there, so the folder still exists and is still a mount point, but unmounting it would remove
    // something the caller did not choose.
    ASSERT_EQ(umount2(point.c_str(), 0), 0);
    ASSERT_EQ(mount(AttachExt4Card("OTHER").c_str(), point.c_str(), "ext4", 0, nullptr), 0);

    EXPECT_EQ(EjectDrive(letter).Outcome, EjectOutcome::NotEjectable);
    EXPECT_TRUE(FindMount(point));
}

} // namespace
} // namespace pellarn
