/*
 * Walks the disks in sysfs, narrows them to cards and removable ones, and reports their partitions
 * that are neither mounted nor in use by another device. FindUnmountedMedia applies the cheap test
 * by name and one small file first, then describes the disk, then checks each partition against
 * the caller's mount table and the udev data. UnmountedMediumHint turns one result into the text
 * for the user. The mount table is passed in, so the result is only as fresh as that list.
 */
#include "platform/posix/unmounted_media.h"

#include "platform/notes.h"
#include "platform/posix/block_devices.h"
#include "platform/posix/udev_data.h"
#include "platform/posix/volume_detection.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

// An extended partition's entry spans a sector or two, only to point at the logical ones inside.
constexpr uint64_t SmallestFileSystemSectors = 64;

std::vector<BlockDevice> PartitionsOf(const std::string& root, const BlockDevice& disk)
{
    std::vector<BlockDevice> partitions;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(UnderRoot(root, "/sys/block/" + disk.Name), error)) {
        // The disk's folder in sysfs also holds folders such as "queue" and "holders"; only those
        // of partitions contain a "partition" file.
        if (!fs::exists(entry.path() / "partition", error))
            continue;
        const std::string size = ReadFirstLine((entry.path() / "size").string()).value_or("");
        uint64_t sectors = 0;
        // A missing or unreadable size leaves sectors at 0, so the partition is skipped below.
        // Sysfs counts in units of 512 bytes, which puts the limit of 64 at 32 KiB.
        std::from_chars(size.data(), size.data() + size.size(), sectors);
        if (sectors < SmallestFileSystemSectors)
            continue;
        if (std::optional<BlockDevice> partition =
                FindBlockDeviceNamed(root, entry.path().filename().string()))
            partitions.push_back(std::move(*partition));
    }
    // Directory order is unspecified, so sorting keeps the result stable. It is text order:
    // "sdb10" comes before "sdb2".
    std::sort(partitions.begin(), partitions.end(),
              [](const BlockDevice& a, const BlockDevice& b) { return a.Name < b.Name; });
    return partitions;
}

bool IsMounted(const BlockDevice& device, const std::vector<MountInfoEntry>& mounts)
{
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountInfoEntry& mount) {
        // Either match is enough: the numbers catch a mount whose source goes by another name, and
        // the source catches a file system such as btrfs that mounts under an anonymous device
        // number.
        return (mount.Major == device.Major && mount.Minor == device.Minor) ||
               mount.Source == "/dev/" + device.Name;
    });
}

// Describing a disk takes several reads of sysfs; one read tells most of them (loop devices, disks
// inside the machine) apart from what can be a card: a disk the kernel calls removable, an MMC or
// Memory Stick disk, or a mapping, which is as removable as the disks below it.
bool MayBeCard(const std::string& root, const std::string& name)
{
    // These pass on their name alone, since a card in a built-in reader can report removable as 0.
    // IsCardOrRemovable makes the real decision later, so an eMMC disk gets through here and is
    // dropped there.
    for (std::string_view prefix : {"mmcblk", "mspblk", "msblk", "dm-", "md"})
        if (name.starts_with(prefix))
            return true;
    return ReadFirstLine(UnderRoot(root, "/sys/block/" + name + "/removable")) == "1";
}

bool HasHolders(const std::string& root, const BlockDevice& device)
{
    std::error_code error;
    fs::directory_iterator holders(UnderRoot(root, "/sys/class/block/" + device.Name + "/holders"), error);
    // A default-constructed iterator is the end, so this asks whether the folder has at least one
    // entry. A folder that cannot be read counts as having no holders.
    return !error && holders != fs::directory_iterator();
}

} // namespace

std::vector<UnmountedMedium> FindUnmountedMedia(const std::string& root,
                                                const std::vector<MountInfoEntry>& mounts)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(UnderRoot(root, "/sys/block"), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());

    std::vector<UnmountedMedium> media;
    for (const std::string& name : names) {
        if (IsOpticalName(name) || !MayBeCard(root, name))
            continue;
        const std::optional<BlockDevice> disk = FindBlockDeviceNamed(root, name);
        // Size 0 is a reader slot without a medium.
        if (!disk || disk->DiskSize == 0 || !IsCardOrRemovable(*disk))
            continue;
        // A stick formatted without a partition table has no partitions, so the disk itself stands
        // in as the one candidate. The same happens when PartitionsOf skipped every partition.
        std::vector<BlockDevice> devices = PartitionsOf(root, *disk);
        if (devices.empty())
            devices.push_back(*disk);
        for (const BlockDevice& device : devices) {
            if (IsMounted(device, mounts) || HasHolders(root, device))
                continue;
            const VolumeNames names = ReadVolumeNames(root, device.Major, device.Minor, device.Name);
            // An empty type means "no file system" only if udev has a record of the device.
            // Without a record nothing is known, so the device is kept and reported with an empty
            // type.
            if (names.InUdevDatabase && names.FileSystemType.empty())
                continue;
            media.push_back({"/dev/" + device.Name, names.Label, names.FileSystemType});
        }
    }
    return media;
}

std::string UnmountedMediumHint(const UnmountedMedium& medium, MountWay way)
{
    std::string what = medium.Device;
    // Gives /dev/sdb1 (vfat, "CARD") when both are known, /dev/sdb1 (vfat) or /dev/sdb1 ("CARD")
    // with one, and the bare device with neither.
    if (!medium.FileSystemType.empty() || !medium.Label.empty()) {
        what += " (";
        if (!medium.FileSystemType.empty())
            what += medium.FileSystemType;
        if (!medium.FileSystemType.empty() && !medium.Label.empty())
            what += ", ";
        if (!medium.Label.empty())
            what += "\"" + medium.Label + "\"";
        what += ")";
    }
    if (way == MountWay::ThroughUdisks) {
        const std::string command = "udisksctl mount -b " + medium.Device;
        return BilingualText(
            "pellarn-setup: " + what +
                " holds a medium that is not mounted, so it is no drive. Mount it, for example " + command,
            "pellarn-setup: " + what +
                " のメディアはマウントされていないため、ドライブになりません。"
                "たとえば次のようにマウントしてください: " +
                command);
    }
    // Unlike udisksctl, mount needs an existing folder, hence the mkdir; -p lets it succeed when
    // the folder is already there. /mnt/card lies outside the system folders that
    // IsUserVolumeMount refuses, so a card mounted there can become a drive.
    const std::string command = "mkdir -p /mnt/card && mount " + medium.Device + " /mnt/card";
    return BilingualText("pellarn-setup: " + what +
                             " holds a medium that is not mounted, so it is no drive. Mount it, for example "
                             "as root with: " +
                             command,
                         "pellarn-setup: " + what +
                             " のメディアはマウントされていないため、ドライブになりません。"
                             "たとえば root として次のようにマウントしてください: " +
                             command);
}

} // namespace pellarn
