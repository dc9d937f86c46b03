#include "platform/posix/volume_detection.h"
#include "platform/posix/volumes.h"
#include "platform/volume_queries.h"

#include "support/private_mounts.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellarn {
namespace {

constexpr uint32_t Fat = FileCasePreservedNames | FileUnicodeOnDisk;
constexpr uint32_t Posix = FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk;
constexpr uint32_t Ntfs = 0x03E700FF;

struct ExpectedDrive
{
    char Letter;
    std::string HostRoot;
    uint32_t Type;
    std::string Label = "";
    uint32_t Serial = 0;
    uint32_t Flags = Posix;
    bool HasMedium = true;
};

struct MachineCase
{
    const char* Fixture;
    std::vector<ExpectedDrive> Drives;
};

void PrintTo(const MachineCase& machine, std::ostream* out)
{
    *out << machine.Fixture;
}

std::string FixtureRoot(const char* name)
{
    return std::string(PELLARN_FIXTURES) + "/volumes/" + name;
}

class DetectVolumesTest : public ::testing::TestWithParam<MachineCase>
{
};

TEST_P(DetectVolumesTest, GivesEachVolumeItsLetterAndFacts)
{
    const MachineCase& machine = GetParam();
    const std::vector<DetectedVolume> volumes = DetectVolumes(FixtureRoot(machine.Fixture));
    std::vector<std::string> found;
    for (const DetectedVolume& volume : volumes)
        found.push_back(std::string(1, volume.Entry.Letter) + ": " + volume.Entry.HostRoot);
    std::vector<std::string> wanted;
    for (const ExpectedDrive& drive : machine.Drives)
        wanted.push_back(std::string(1, drive.Letter) + ": " + drive.HostRoot);
    ASSERT_EQ(found, wanted);

    for (size_t i = 0; i < volumes.size(); ++i) {
        const DriveEntry& entry = volumes[i].Entry;
        const ExpectedDrive& drive = machine.Drives[i];
        SCOPED_TRACE(found[i]);
        EXPECT_EQ(entry.Type, drive.Type);
        EXPECT_EQ(entry.Label, drive.Label);
        EXPECT_EQ(entry.Serial, drive.Serial) << std::hex << entry.Serial;
        EXPECT_EQ(entry.HasMedium, drive.HasMedium);
        if (drive.HasMedium) {
            EXPECT_EQ(entry.FileSystemFlags, drive.Flags) << std::hex << entry.FileSystemFlags;
            EXPECT_EQ(entry.MaxComponentLength, 255u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, DetectVolumesTest,
    ::testing::Values(
        // Ubuntu laptop: NVMe system disk, SD card in the built-in reader (removable reads 0), also
        // mounted a second time; snaps, the EFI partition and the system's tmpfs mounts left out.
        MachineCase{"sd_card_reader",
                    {{'C', "/", DriveFixed, "", 0x0F3E5A1C},
                     {'D', "/media/anna/CARD", DriveRemovable, "CARD", 0x1234ABCD, Fat}}},
        // Fedora on eMMC with btrfs (anonymous device numbers, /home a subvolume of the same file
        // system), /boot on its own partition, an exFAT SD card where udisks mounts it.
        MachineCase{"emmc_laptop",
                    {{'C', "/", DriveFixed, "fedora", 0x5D1E3C7A},
                     {'D', "/data", DriveFixed, "data", 0xC0FFEE00},
                     {'E', "/run/media/bob/SD CARD", DriveRemovable, "SD CARD", 0xABCD1234, Fat}}},
        // USB stick with a blank in its label, a card reader slot without a card, an empty DVD drive:
        // the removable ones take the last letters.
        MachineCase{"usb_stick",
                    {{'C', "/", DriveFixed, "", 0x9B7C1F2E},
                     {'D', "/dev/sr0", DriveCdRom, "", 0, 0, false},
                     {'E', "/media/carl/MY STICK", DriveRemovable, "MY STICK", 0x5A3C91F0, Fat},
                     {'F', "/dev/sdc", DriveRemovable, "", 0, 0, false}}},
        // USB hard disk that reports removable 0, NTFS through FUSE.
        MachineCase{"usb_disk",
                    {{'C', "/", DriveFixed},
                     {'D', "/media/dora/Backup Disk", DriveFixed, "Backup Disk", 0x89ABCDEF, Ntfs}}},
        // Network shares, RAM disks, a DVD, a read-only disk named only by /dev/disk/by-label, a
        // FUSE mount of unknown kind, and a Memory Stick after all of them; /tmp and Docker's overlays
        // left out.
        MachineCase{
            "network_and_more",
            {{'C', "/", DriveFixed},
             {'D', "/home/eve/gdrive", DriveUnknown},
             {'E', "/home/eve/remote", DriveRemote},
             {'F', "/media/eve/DVD", DriveCdRom, "HOLIDAY_2019", 0, FileUnicodeOnDisk | FileReadOnlyVolume},
             {'G', "/mnt/9p", DriveRemote},
             {'H', "/mnt/archive", DriveFixed, "Archiv 2020", 0, Posix | FileReadOnlyVolume},
             {'I', "/mnt/nfs", DriveRemote},
             {'J', "/mnt/ram two", DriveRamDisk},
             {'K', "/mnt/ramdisk", DriveRamDisk},
             {'L', "/mnt/share", DriveRemote},
             {'M', "/media/eve/MEMSTICK", DriveRemovable, "", 0xABCDEF01, Fat}}},
        // An SD combo card in the built-in reader whose label Japanese Windows wrote in code page 932,
        // and an encrypted USB stick (dm-0 over sdb1): both after the RAM disk and the disk that sort
        // later. A read-only tmpfs of tooling, Docker's and Podman's folders, overlay and squashfs left
        // out.
        MachineCase{"sd_combo_and_luks",
                    {{'C', "/", DriveFixed, "", 0x0F3E5A1C},
                     {'D', "/mnt/scratch", DriveRamDisk},
                     {'E', "/srv/vault", DriveFixed, "vault", 0xC0FFEE00},
                     {'F', "/media/hana/1A2B-3C4D", DriveRemovable, "写真", 0x1A2B3C4D, Fat},
                     {'G', "/media/hana/Secret", DriveRemovable, "Secret", 0x5D1E3C7A}}},
        MachineCase{"utf8_label",
                    {{'C', "/", DriveFixed},
                     {'D', "/media/fay/Ünïcode 写真", DriveRemovable, "Ünïcode 写真", 0x0C1D2E3F, Fat}}},
        // Docker container: overlay root, no sysfs and no udev; files bound onto /etc are no drives.
        MachineCase{"container", {{'C', "/", DriveUnknown}, {'D', "/data", DriveFixed}}}),
    [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.Fixture); });

// A root folder with nothing but a mount table.
class MountTableRoot
{
  public:
    explicit MountTableRoot(const std::string& mountInfo)
    {
        std::filesystem::create_directories(folder_ / "proc/self");
        std::ofstream(folder_ / "proc/self/mountinfo") << mountInfo;
    }
    const std::string& Path() const { return folder_.Path(); }

  private:
    testing::TempFolder folder_;
};

TEST(DetectVolumesLettersTest, StopAtZ)
{
    std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (int i = 0; i < 30; ++i)
        table += std::to_string(100 + i) + " 1 0:" + std::to_string(100 + i) + " / /mnt/r" +
                 (i < 10 ? "0" : "") + std::to_string(i) + " rw - tmpfs tmpfs rw\n";
    const std::vector<DetectedVolume> volumes = DetectVolumes(MountTableRoot(table).Path());
    ASSERT_EQ(volumes.size(), 24u);
    EXPECT_EQ(volumes[1].Entry.Letter, 'D');
    EXPECT_EQ(volumes[1].Entry.HostRoot, "/mnt/r00");
    EXPECT_EQ(volumes.back().Entry.Letter, 'Z');
    EXPECT_EQ(volumes.back().Entry.HostRoot, "/mnt/r22");
}

TEST(DetectVolumesLettersTest, KeepTheirOrderWhateverTheMountOrder)
{
    const std::string first = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "2 1 0:40 / /mnt/b rw - tmpfs tmpfs rw\n"
                              "3 1 0:41 / /mnt/a rw - tmpfs tmpfs rw\n";
    const std::string second = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                               "3 1 0:41 / /mnt/a rw - tmpfs tmpfs rw\n"
                               "2 1 0:40 / /mnt/b rw - tmpfs tmpfs rw\n";
    for (const std::string& table : {first, second}) {
        const std::vector<DetectedVolume> volumes = DetectVolumes(MountTableRoot(table).Path());
        ASSERT_EQ(volumes.size(), 3u);
        EXPECT_EQ(volumes[1].Entry.HostRoot, "/mnt/a");
        EXPECT_EQ(volumes[2].Entry.HostRoot, "/mnt/b");
    }
}

TEST(DetectVolumesLettersTest, SeeOnlyTheTopMountOfAMountPoint)
{
    const std::vector<DetectedVolume> volumes =
        DetectVolumes(MountTableRoot("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                     "2 1 0:40 / /mnt/card rw - tmpfs tmpfs rw\n"
                                     "3 2 8:17 / /mnt/card rw - vfat /dev/sdb1 rw\n")
                          .Path());
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].Entry.HostRoot, "/mnt/card");
    EXPECT_EQ(volumes[1].Entry.Type, DriveFixed); // the vfat disk, not the tmpfs under it
}

TEST(DetectVolumesLettersTest, GiveCTheRootFolderWithoutAMountTable)
{
    testing::TempFolder empty;
    const std::vector<DetectedVolume> volumes = DetectVolumes(empty.Path());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].Entry.Letter, 'C');
    EXPECT_EQ(volumes[0].Entry.HostRoot, "/");
}

TEST(DetectDrivesTest, GivesCTheRootOfThisMachine)
{
    const DriveTable drives = DetectDrives();
    const DriveEntry* system = drives.Find('C');
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->HostRoot, "/");
    EXPECT_TRUE(system->HasMedium);
    for (const DriveEntry& entry : drives.Entries()) {
        EXPECT_GE(entry.Letter, 'C');
        EXPECT_LE(entry.Letter, 'Z');
    }
}

// Mounts made in a mount namespace of the test's own, so that they vanish with the test process and
// no other program sees them.
class VolumesAsRoot : public testing::DetectedDrivesAsRoot
{
  protected:
    // A disk image of 16 MiB made by the command, which gets the image's path last, on a loop device;
    // empty when that cannot be done here.
    std::string AttachImage(const std::string& name, const std::string& make)
    {
        const std::string image = folder_ / name;
        if (std::system(
                ("truncate -s 16M '" + image + "' && " + make + " '" + image + "' >/dev/null").c_str()) !=
            0) {
            ADD_FAILURE() << make;
            return {};
        }
        return AttachFile(image);
    }

    std::string AttachFile(const std::string& image)
    {
        FILE* output = popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
        char line[64] = {};
        const bool read = output != nullptr && std::fgets(line, sizeof line, output) != nullptr;
        if (output != nullptr)
            pclose(output);
        std::string device = read ? line : "";
        while (!device.empty() && device.back() == '\n')
            device.pop_back();
        if (!device.empty())
            loops_.push_back(device);
        return device;
    }

    std::string MountDevice(const std::string& device, const std::string& name, const char* type,
                            unsigned long flags = 0)
    {
        const std::string point = folder_ / name;
        std::filesystem::create_directories(point);
        if (mount(device.c_str(), point.c_str(), type, flags, nullptr) != 0)
            ADD_FAILURE() << "mount " << device << " on " << point << ": " << std::strerror(errno);
        mounted_.push_back(point);
        return point;
    }

    // Hides the udev database, as in a container or a system without udev.
    void HideUdevData()
    {
        ASSERT_EQ(mount("pellarn-test", "/run", "tmpfs", 0, "size=1m"), 0);
        mounted_.push_back("/run");
    }

    std::string MountTmpfs(const std::string& name, unsigned long flags = 0)
    {
        const std::string point = folder_ / name;
        std::filesystem::create_directories(point);
        if (mount("pellarn-test", point.c_str(), "tmpfs", flags, "size=1m") != 0)
            ADD_FAILURE() << "mount " << point;
        mounted_.push_back(point);
        return point;
    }

    std::string Bind(const std::string& from, const std::string& name)
    {
        const std::string point = folder_ / name;
        std::filesystem::create_directories(point);
        if (mount(from.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
            ADD_FAILURE() << "bind " << point;
        mounted_.push_back(point);
        return point;
    }

    static const DriveEntry* EntryAt(const DriveTable& drives, const std::string& hostRoot)
    {
        for (const DriveEntry& entry : drives.Entries())
            if (entry.HostRoot == hostRoot)
                return &entry;
        return nullptr;
    }

    testing::TempFolder folder_;
};

bool HasLoopDevices()
{
    return ::access("/dev/loop-control", R_OK | W_OK) == 0 &&
           std::system("command -v losetup mkfs.ext4 mkfs.vfat >/dev/null 2>&1") == 0;
}

TEST_F(VolumesAsRoot, UserTmpfsIsARamDiskAnsweredByTheQueries)
{
    const std::string point = MountTmpfs("RAM disk\tone"); // the kernel escapes both in its table
    const DriveTable& drives = CurrentDrives();
    const DriveEntry* entry = EntryAt(drives, point);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Type, DriveRamDisk);
    EXPECT_EQ(entry->MaxComponentLength, 255u);
    EXPECT_EQ(entry->FileSystemFlags & FileReadOnlyVolume, 0u);

    const std::string root{entry->Letter, ':', '\\'};
    EXPECT_EQ(GetDriveTypeA(root.c_str()), DriveRamDisk);
    char name[261] = "x";
    uint32_t serial = 1, length = 0, flags = 0;
    ASSERT_NE(GetVolumeInformationA(root.c_str(), name, sizeof name, &serial, &length, &flags, nullptr, 0),
              0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(length, 255u);
}

TEST_F(VolumesAsRoot, ReadOnlyTmpfsIsLeftOutAndAReadOnlyDiskCarriesTheFlag)
{
    if (!HasLoopDevices())
        GTEST_SKIP() << "no loop devices, losetup or mkfs";
    const std::string tools = MountTmpfs("tools", MS_RDONLY); // as a machine's tooling mounts its own
    const std::string device = AttachImage("disk.img", "mkfs.ext4 -q");
    ASSERT_FALSE(device.empty());
    const std::string disk = MountDevice(device, "disk", "ext4", MS_RDONLY);
    const DriveTable drives = DetectDrives();
    EXPECT_EQ(EntryAt(drives, tools), nullptr);
    const DriveEntry* entry = EntryAt(drives, disk);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->FileSystemFlags & FileReadOnlyVolume, 0u);
}

// Where no udev database is (containers, minimal systems) the file systems name their labels
// themselves: ext4 answers FS_IOC_GETFSLABEL; a FAT card served through FUSE from its device has its
// label in the boot sector, here in the code page of Japanese Windows.
TEST_F(VolumesAsRoot, LabelsWithoutUdevDataComeFromTheFileSystem)
{
    if (!HasLoopDevices() || std::system("command -v fusefat >/dev/null 2>&1") != 0 ||
        ::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no loop devices, mkfs, fusefat or /dev/fuse";
    ASSERT_NO_FATAL_FAILURE(HideUdevData());
    const std::string ext4 = AttachImage("ext4.img", "mkfs.ext4 -q -L 'Vault 7'");
    ASSERT_FALSE(ext4.empty());
    const std::string vault = MountDevice(ext4, "vault", "ext4");

    const std::string image = folder_ / "fat.img";
    ASSERT_EQ(
        std::system(("truncate -s 16M '" + image + "' && mkfs.vfat -F 16 -n CARD '" + image + "' >/dev/null")
                        .c_str()),
        0);
    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0x2B);
        file.write("\x8E\xCA\x90\x5E       ", 11);
    }
    const std::string fat = AttachFile(image);
    ASSERT_FALSE(fat.empty());
    const std::string card = folder_ / "card";
    std::filesystem::create_directories(card);
    ASSERT_EQ(std::system(
                  ("fusefat -o rw+,blkdev,fsname=" + fat + " " + fat + " '" + card + "' >/dev/null").c_str()),
              0);
    mounted_.push_back(card);

    const DriveTable drives = DetectDrives();
    const DriveEntry* vaultEntry = EntryAt(drives, vault);
    const DriveEntry* cardEntry = EntryAt(drives, card);
    ASSERT_NE(vaultEntry, nullptr);
    ASSERT_NE(cardEntry, nullptr);
    EXPECT_EQ(vaultEntry->Label, "Vault 7");
    EXPECT_EQ(cardEntry->Label, "写真");
}

TEST_F(VolumesAsRoot, FileSystemMountedTwiceCountsOnce)
{
    const std::string point = MountTmpfs("first");
    const std::string bound = Bind(point, "second");
    const DriveTable drives = DetectDrives();
    EXPECT_NE(EntryAt(drives, point), nullptr);
    EXPECT_EQ(EntryAt(drives, bound), nullptr);
}

// A FUSE file system of empty folders whose server can fall silent, as a network server that stops
// answering does: every request then waits until it answers again.
class FuseServer
{
  public:
    FuseServer(const std::string& point, const std::string& type) : point_(point)
    {
        std::filesystem::create_directories(point);
        fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0";
        mounted_ = fd_ >= 0 && mount("pellarn-test", point.c_str(), type.c_str(), MS_NOSUID | MS_NODEV,
                                     options.c_str()) == 0;
        if (mounted_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~FuseServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (mounted_)
            umount2(point_.c_str(), MNT_DETACH);
        if (fd_ >= 0)
            ::close(fd_); // ends the connection: what still waits on it fails
    }
    FuseServer(const FuseServer&) = delete;
    FuseServer& operator=(const FuseServer&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Point() const { return point_; }
    void SetSilent(bool silent) { silent_ = silent; }

  private:
    void Serve()
    {
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 65536);
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (silent_ || ::poll(&ready, 1, 20) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
            if (length < static_cast<ssize_t>(sizeof(fuse_in_header)))
                continue;
            fuse_in_header request;
            std::memcpy(&request, buffer.data(), sizeof request);
            Answer(request);
        }
    }

    void Answer(const fuse_in_header& request)
    {
        fuse_attr folder{};
        folder.ino = request.nodeid;
        folder.mode = S_IFDIR | 0755;
        folder.nlink = 2;
        switch (request.opcode) {
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return;
        case FUSE_INIT: {
            fuse_init_out init{};
            init.major = FUSE_KERNEL_VERSION;
            init.minor = FUSE_KERNEL_MINOR_VERSION;
            init.max_background = 16;
            init.congestion_threshold = 12;
            init.max_write = 4096;
            return Reply(request, 0, &init, sizeof init);
        }
        case FUSE_LOOKUP: {
            fuse_entry_out entry{};
            entry.nodeid = request.nodeid + 1;
            entry.attr = folder;
            entry.attr.ino = entry.nodeid;
            return Reply(request, 0, &entry, sizeof entry);
        }
        case FUSE_GETATTR: {
            fuse_attr_out attributes{};
            attributes.attr = folder;
            return Reply(request, 0, &attributes, sizeof attributes);
        }
        default:
            return Reply(request, -ENOSYS, nullptr, 0);
        }
    }

    void Reply(const fuse_in_header& request, int error, const void* body, size_t size)
    {
        std::vector<char> reply(sizeof(fuse_out_header) + size);
        fuse_out_header header{static_cast<uint32_t>(reply.size()), error, request.unique};
        std::memcpy(reply.data(), &header, sizeof header);
        if (size != 0)
            std::memcpy(reply.data() + sizeof header, body, size);
        static_cast<void>(::write(fd_, reply.data(), reply.size()));
    }

    std::string point_;
    int fd_ = -1;
    bool mounted_ = false;
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(VolumesAsRoot, ServerThatNoLongerAnswersDoesNotStopTheDetection)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/fuse";
    FuseServer share(folder_ / "share", "fuse.sshfs");
    FuseServer cloud(folder_ / "cloud", "fuse.rclone"); // a FUSE file system of a kind not known here
    ASSERT_TRUE(share.Mounted() && cloud.Mounted());
    const std::string bound = Bind(cloud.Point() + "/shared", "shared"); // a folder of it, elsewhere
    share.SetSilent(true);
    cloud.SetSilent(true);

    auto detection = std::async(std::launch::async, [] { return DetectDrives(); });
    const bool finished = detection.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    share.SetSilent(false); // lets a detection that waits on the servers go on
    cloud.SetSilent(false);
    const DriveTable drives = detection.get();
    EXPECT_TRUE(finished) << "the detection waited on a server that did not answer";
    const DriveEntry* shareEntry = EntryAt(drives, share.Point());
    const DriveEntry* cloudEntry = EntryAt(drives, cloud.Point());
    ASSERT_NE(shareEntry, nullptr);
    ASSERT_NE(cloudEntry, nullptr);
    EXPECT_EQ(shareEntry->Type, DriveRemote);
    EXPECT_EQ(cloudEntry->Type, DriveUnknown);
    EXPECT_EQ(EntryAt(drives, bound), nullptr); // the same file system, counted once
}

TEST_F(VolumesAsRoot, DiskImageOnALoopDeviceIsAFixedDrive)
{
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    const std::string image = folder_ / "disk.img";
    const std::string point = folder_ / "disk";
    std::filesystem::create_directories(point);
    ASSERT_EQ(std::system(("truncate -s 8M '" + image + "' && mkfs.ext4 -q '" + image + "'").c_str()), 0);
    if (std::system(("mount -o loop '" + image + "' '" + point + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no loop device to mount the image on";
    mounted_.push_back(point);
    const DriveTable drives = DetectDrives();
    const DriveEntry* entry = EntryAt(drives, point);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Type, DriveFixed);
    EXPECT_EQ(entry->MaxComponentLength, 255u);
}

} // namespace
} // namespace pellarn
