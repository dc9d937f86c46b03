#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"
#include "platform/posix/drive_table.h"

#include "support/private_mounts.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

// Cards mounted and pulled out in a mount namespace of the test's own, with the drive table detected
// again as the program does at each scan, at the drive dialog's OK and at the start of the install run.
class RedetectionAsRoot : public testing::DetectedDrivesAsRoot
{
  protected:
    std::string MountCard(const std::string& name)
    {
        const std::string point = folder_ / name;
        fs::create_directories(point);
        if (mount("pellarn-test", point.c_str(), "tmpfs", 0, "size=1m") != 0)
            ADD_FAILURE() << "mount " << point;
        mounted_.push_back(point);
        struct stat st;
        if (stat(point.c_str(), &st) == 0)
            firstDevice_.emplace(point, st.st_dev);
        return point;
    }

    static void PullOut(const std::string& point) { ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0); }

    // Pulls the card at the folder out and mounts another one there, one whose device number is not
    // that of the card first mounted there: other programs mount and unmount meanwhile, so a freed
    // number may come round again, and the same number at the same place is the same volume.
    void ReplaceCard(const std::string& point)
    {
        const dev_t first = firstDevice_.count(point) != 0 ? firstDevice_[point] : 0;
        std::string spare;
        for (int attempt = 0; attempt < 20; ++attempt) {
            spare = MountCard("spare" + std::to_string(spares_++));
            struct stat st;
            ASSERT_EQ(stat(spare.c_str(), &st), 0);
            if (st.st_dev != first)
                break;
        }
        ASSERT_NO_FATAL_FAILURE(PullOut(point));
        ASSERT_EQ(mount(spare.c_str(), point.c_str(), nullptr, MS_MOVE, nullptr), 0);
    }

    // The letter of the volume mounted at the folder in the current table; 0 for none.
    static char LetterAt(const std::string& point)
    {
        for (const DriveEntry& entry : CurrentDrives().Entries())
            if (entry.HostRoot == point)
                return entry.Letter;
        return 0;
    }

    static std::string On(char letter, const std::string& path)
    {
        return std::string(1, letter) + ":\\" + path;
    }

    static bool IsEmpty(const std::string& folder) { return fs::is_empty(folder); }

    testing::TempFolder folder_;
    std::string loopDevice_;
    std::map<std::string, dev_t> firstDevice_;
    int spares_ = 0;
};

TEST_F(RedetectionAsRoot, EachVolumeKeepsItsFirstLetterAndAGoneOnesLetterIsNeverGivenAgain)
{
    const std::string one = MountCard("one");
    const char first = LetterAt(one);
    ASSERT_NE(first, 0);

    const std::string two = MountCard("two");
    EXPECT_EQ(LetterAt(two), 0) << "detected only when asked to";
    RefreshDrives();
    const char second = LetterAt(two);
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(LetterAt(one), first);

    ASSERT_NO_FATAL_FAILURE(PullOut(two));
    RefreshDrives();
    EXPECT_EQ(CurrentDrives().Find(second), nullptr);
    EXPECT_EQ(LetterAt(one), first);

    // Another card where the first one was is another volume.
    ASSERT_NO_FATAL_FAILURE(ReplaceCard(one));
    RefreshDrives();
    const char third = LetterAt(one);
    ASSERT_NE(third, 0);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(CurrentDrives().Find(first), nullptr);
    EXPECT_EQ(CurrentDrives().Find(second), nullptr);
}

TEST_F(RedetectionAsRoot, TheSameDeviceMountedAgainWhereItWasKeepsItsLetter)
{
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    const std::string image = folder_ / "card.img";
    ASSERT_EQ(std::system(("truncate -s 8M '" + image + "' && mkfs.ext4 -q '" + image + "'").c_str()), 0);
    const std::string listed = folder_ / "loop";
    if (std::system(("losetup -f --show '" + image + "' > '" + listed + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no loop device";
    std::ifstream(listed) >> loopDevice_;
    loops_.push_back(loopDevice_);
    const std::string point = folder_ / "card";
    fs::create_directories(point);
    const std::string mountCard = "mount '" + loopDevice_ + "' '" + point + "'";

    ASSERT_EQ(std::system(mountCard.c_str()), 0);
    mounted_.push_back(point);
    RefreshDrives();
    const char letter = LetterAt(point);
    ASSERT_NE(letter, 0);

    ASSERT_NO_FATAL_FAILURE(PullOut(point));
    RefreshDrives();
    EXPECT_EQ(CurrentDrives().Find(letter), nullptr);
    EXPECT_EQ(ReadPathAttributes(On(letter, "")).Error, ErrorPathNotFound);

    ASSERT_EQ(std::system(mountCard.c_str()), 0);
    RefreshDrives();
    EXPECT_EQ(LetterAt(point), letter);
    EXPECT_EQ(ReadPathAttributes(On(letter, "")).Error, ErrorSuccess);
}

// Every kind of file operation on a drive, each expected to give the same error.
void ExpectEveryOperationFails(char letter, uint32_t error)
{
    SCOPED_TRACE(std::string("drive ") + letter);
    const std::string root = std::string(1, letter) + ":\\";
    EXPECT_EQ(ReadPathAttributes(root).Error, error);
    EXPECT_EQ(ReadPathAttributes(root + "pellarn2\\version.dat").Error, error);
    EXPECT_EQ(ReadFileIdentity(root + "pellarn2\\").Error, error);
    EXPECT_EQ(MakeFolder(root + "pellarn2\\"), error);
    EXPECT_EQ(MakeFolderPath(root + "pellarn2\\extlink\\"), error);
    FileStream created;
    EXPECT_EQ(created.Open(root + "pellarn2.nds", FileOpenMode::CreateReadWrite, FileShare::Exclusive),
              error);
    FileStream read;
    EXPECT_EQ(read.Open(root + "pellarn2\\version.dat", FileOpenMode::Read, FileShare::DenyNone), error);
    EXPECT_EQ(RenamePath(root + "pellarn2", root + "pellarn2_Backup"), error);
    EXPECT_EQ(RemoveFile(root + "pellarn2.nds"), error);
    EXPECT_EQ(RemoveEmptyFolder(root + "pellarn2\\launch"), error);
    EXPECT_EQ(FlushVolume(root), error);
    FolderSearch search;
    SearchEntry entry;
    EXPECT_EQ(search.FindFirst(root + "*.*", SearchFilesAndFolders, entry), error);
}

TEST_F(RedetectionAsRoot, EveryFileOperationOnAGoneDriveIsPathNotFoundAndReachesNoOtherVolume)
{
    const std::string card = MountCard("card");
    const std::string other = MountCard("other");
    const char letter = LetterAt(card);
    ASSERT_NE(letter, 0);
    ASSERT_EQ(MakeFolderPath(On(letter, "pellarn2\\launch\\")), ErrorSuccess);
    std::ofstream(card + "/pellarn2/version.dat") << "card";

    // Pulled out and not yet detected again: the folder it leaves behind is no drive.
    ASSERT_NO_FATAL_FAILURE(PullOut(card));
    ExpectEveryOperationFails(letter, ErrorPathNotFound);
    EXPECT_TRUE(IsEmpty(card));

    // Another card mounted in its place before the next detection, first one that may get the device
    // number freed by the card pulled out, then one that cannot.
    ASSERT_EQ(mount("pellarn-test", card.c_str(), "tmpfs", 0, "size=1m"), 0);
    ExpectEveryOperationFails(letter, ErrorPathNotFound);
    EXPECT_TRUE(IsEmpty(card));
    ASSERT_NO_FATAL_FAILURE(ReplaceCard(card));
    ExpectEveryOperationFails(letter, ErrorPathNotFound);
    EXPECT_TRUE(IsEmpty(card));

    RefreshDrives();
    EXPECT_EQ(CurrentDrives().Find(letter), nullptr);
    ExpectEveryOperationFails(letter, ErrorPathNotFound);
    EXPECT_TRUE(IsEmpty(card));
    EXPECT_TRUE(IsEmpty(other));

    // The new card has a letter of its own, which works.
    const char replacement = LetterAt(card);
    ASSERT_NE(replacement, 0);
    EXPECT_NE(replacement, letter);
    EXPECT_EQ(MakeFolderPath(On(replacement, "pellarn2\\")), ErrorSuccess);
    EXPECT_TRUE(fs::is_directory(card + "/pellarn2"));
}

TEST_F(RedetectionAsRoot, ATableDriveOnAMountPointIsGoneWithItsVolumeAndBackWithIt)
{
    // The card's file system stays mounted elsewhere, so that it can come back where it was.
    const std::string kept = MountCard("kept");
    const std::string card = folder_ / "card";
    const std::string plain = folder_ / "plain";
    fs::create_directories(card);
    fs::create_directories(plain);
    auto putCardIn = [&] { return mount(kept.c_str(), card.c_str(), nullptr, MS_BIND, nullptr) == 0; };
    ASSERT_TRUE(putCardIn());
    mounted_.push_back(card);
    testing::TestDrives drives({{'E', "path=" + card + "\ntype=removable\nlabel=CARD\n"},
                                {'F', "path=" + plain + "\ntype=removable\n"}});
    ASSERT_EQ(MakeFolderPath("E:\\pellarn2\\launch\\"), ErrorSuccess);
    std::ofstream(card + "/pellarn2/version.dat") << "card";

    // Unmounted as umount -l does, with and without the drives looked at again: the bare folder left
    // behind on the disk below is no drive.
    ASSERT_NO_FATAL_FAILURE(PullOut(card));
    ExpectEveryOperationFails('E', ErrorPathNotFound);
    RefreshDrives();
    EXPECT_EQ(CurrentDrives().Find('E'), nullptr);
    ExpectEveryOperationFails('E', ErrorPathNotFound);
    EXPECT_TRUE(IsEmpty(card));

    // Nor is another volume mounted in its place.
    ASSERT_EQ(mount("pellarn-test", card.c_str(), "tmpfs", 0, "size=1m"), 0);
    RefreshDrives();
    ExpectEveryOperationFails('E', ErrorPathNotFound);
    EXPECT_TRUE(IsEmpty(card));
    ASSERT_NO_FATAL_FAILURE(PullOut(card));

    // The card mounted again where it was is the drive again once the drives are looked at.
    ASSERT_TRUE(putCardIn());
    ExpectEveryOperationFails('E', ErrorPathNotFound);
    RefreshDrives();
    ASSERT_NE(CurrentDrives().Find('E'), nullptr);
    EXPECT_EQ(CurrentDrives().Find('E')->Label, "CARD");
    EXPECT_EQ(ReadPathAttributes("E:\\pellarn2\\launch").Error, ErrorSuccess);
    EXPECT_EQ(MakeFolderPath("E:\\pellarn2\\extlink\\"), ErrorSuccess);
    EXPECT_TRUE(fs::is_directory(kept + "/pellarn2/extlink"));

    // A drive on a plain folder stands for the disk that holds it, which stays.
    EXPECT_EQ(MakeFolderPath("F:\\pellarn2\\"), ErrorSuccess);
    EXPECT_TRUE(fs::is_directory(plain + "/pellarn2"));
}

} // namespace
} // namespace pellarn
