#include "platform/posix/volume_detection.h"

#include "platform/posix/block_devices.h"
#include "platform/posix/fat_label.h"
#include "platform/posix/host_files.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/udev_data.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

// Windows' flag sets: NTFS as Windows 7 and later report it; FAT and exFAT preserve case but do not
// search by it.
constexpr uint32_t NtfsFlags = 0x03E700FF;
constexpr uint32_t FatFlags = FileCasePreservedNames | FileUnicodeOnDisk;
constexpr uint32_t PosixFlags = FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk;

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), value) != names.end();
}

bool IsAtOrUnder(std::string_view path, std::string_view folder)
{
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

bool IsNetworkType(std::string_view type)
{
    return IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "sshfs", "9p", "virtiofs"});
}

bool IsRamType(std::string_view type)
{
    return IsOneOf(type, {"tmpfs", "ramfs"});
}

bool IsCdType(std::string_view type)
{
    return IsOneOf(type, {"iso9660", "udf"});
}

// File systems kept on a disk, a card or a disc, and the pooled ones that need no single device.
bool IsDiskType(std::string_view type)
{
    return IsOneOf(type,
                   {"ext2", "ext3", "ext4", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "btrfs", "xfs", "f2fs",
                    "iso9660", "udf", "hfsplus", "jfs", "reiserfs", "nilfs2", "bcachefs", "zfs"});
}

// FUSE file systems of the desktop's and the container tools' own, which hold no files of the user.
bool IsHelperFuseType(std::string_view type)
{
    return IsOneOf(
        type, {"fuse.gvfsd-fuse", "fuse.portal", "fuse.xdg-document-portal", "fuse.lxcfs", "fuse.snapfuse"});
}

bool IsFuseType(std::string_view type)
{
    return type == "fuse" || type == "fuseblk" || type.starts_with("fuse.");
}

// Folders of the kernel, of the system's services and of container engines. Desktops mount cards under
// /run/media/<user> too.
bool IsSystemLocation(std::string_view mountPoint)
{
    if (IsAtOrUnder(mountPoint, "/run/media"))
        return false;
    for (std::string_view folder :
         {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock", "/snap", "/var/lib/snapd", "/boot",
          "/efi", "/var/lib/docker", "/var/lib/containers", "/var/lib/kubelet"})
        if (IsAtOrUnder(mountPoint, folder))
            return true;
    return false;
}

bool IsBootLocation(std::string_view mountPoint)
{
    return IsAtOrUnder(mountPoint, "/boot") || IsAtOrUnder(mountPoint, "/efi");
}

struct Mount
{
    const MountInfoEntry* Info = nullptr;
    std::optional<BlockDevice> Block;
    bool BlockBacked = false;
};

uint32_t DriveTypeOf(const Mount& mount)
{
    const std::string& type = mount.Info->FileSystemType;
    if (IsCdType(type) || (mount.Block && IsOpticalName(mount.Block->DiskName)))
        return DriveCdRom;
    if (IsNetworkType(type))
        return DriveRemote;
    if (IsRamType(type))
        return DriveRamDisk;
    if (mount.Block)
        return IsCardOrRemovable(*mount.Block) ? DriveRemovable : DriveFixed;
    if (mount.BlockBacked)
        return IsOpticalName(host::BaseName(mount.Info->Source)) ? DriveCdRom : DriveFixed;
    if (IsDiskType(type))
        return DriveFixed;
    return DriveUnknown;
}

// A later mount on the same mount point hides the earlier ones.
std::vector<const MountInfoEntry*> VisibleMounts(const std::vector<MountInfoEntry>& entries)
{
    std::map<std::string, size_t> last;
    for (size_t i = 0; i < entries.size(); ++i)
        last[entries[i].MountPoint] = i;
    std::vector<const MountInfoEntry*> visible;
    for (size_t i = 0; i < entries.size(); ++i)
        if (last[entries[i].MountPoint] == i)
            visible.push_back(&entries[i]);
    return visible;
}

bool IsBlockBacked(const MountInfoEntry& info)
{
    return info.Major != 0 || info.Source.starts_with("/dev/");
}

// A single file bound into place (containers get /etc/hosts so) is no drive. Only local file systems
// are looked at: a network share or FUSE mount whose server does not answer would hang the look.
bool IsFileBind(const std::string& root, const MountInfoEntry& mount)
{
    if (mount.MountPoint == "/" || mount.Root == "/" ||
        !(IsBlockBacked(mount) || IsRamType(mount.FileSystemType)))
        return false;
    std::error_code error;
    const fs::path path = UnderRoot(root, mount.MountPoint);
    return fs::exists(path, error) && !fs::is_directory(path, error);
}

Mount DescribeMount(const std::string& root, const MountInfoEntry& info)
{
    Mount mount;
    mount.Info = &info;
    mount.BlockBacked = IsBlockBacked(info);
    if (info.Major != 0)
        mount.Block = FindBlockDevice(root, info.Major, info.Minor);
    // btrfs gives its mounts an anonymous device number; the source names the disk.
    if (!mount.Block && info.Source.starts_with("/dev/"))
        mount.Block = FindBlockDeviceNamed(root, std::string(host::BaseName(info.Source)));
    return mount;
}

DetectedVolume DescribeVolume(const std::string& root, const Mount& mount)
{
    const MountInfoEntry& info = *mount.Info;
    DetectedVolume volume;
    volume.FileSystemType = info.FileSystemType;
    volume.MountOptions = info.MountOptions + "," + info.SuperOptions;
    DriveEntry& entry = volume.Entry;
    entry.HostRoot = info.MountPoint;
    entry.Type = DriveTypeOf(mount);
    entry.HasMedium = true;
    entry.MaxComponentLength = 255;
    if (mount.BlockBacked) {
        const unsigned major = mount.Block && mount.Block->Major != 0 ? mount.Block->Major : info.Major;
        const unsigned minor = mount.Block && mount.Block->Major != 0 ? mount.Block->Minor : info.Minor;
        const std::string name = mount.Block ? mount.Block->Name : std::string(host::BaseName(info.Source));
        const VolumeNames names = ReadVolumeNames(root, major, minor, name);
        volume.DeviceName = name;
        volume.LabelKnown = names.InUdevDatabase || !names.Label.empty();
        entry.Serial = SerialFromUuid(names.Uuid);
        if (info.FileSystemType == "fuseblk" && !names.FileSystemType.empty())
            volume.FileSystemType = names.FileSystemType;
        // udev passes the bytes of a FAT label on as they are, in the code page that wrote them.
        entry.Label = IsFatLabelType(volume.FileSystemType) ? DecodeFatLabel(names.Label, volume.MountOptions)
                                                            : names.Label;
    }
    entry.FileSystemFlags = FileSystemFlagsOf(volume.FileSystemType, info.ReadOnly());
    return volume;
}

struct DeviceGroup
{
    unsigned Major = 0;
    unsigned Minor = 0;
    std::vector<Mount> Mounts;
};

// The mount that stands for its file system: the root mount, else one showing the whole file system
// rather than a folder of it, else the first.
const Mount& Representative(const DeviceGroup& group)
{
    for (const Mount& mount : group.Mounts)
        if (mount.Info->MountPoint == "/")
            return mount;
    for (const Mount& mount : group.Mounts)
        if (mount.Info->Root == "/")
            return mount;
    return group.Mounts.front();
}

} // namespace

bool IsOpticalName(std::string_view name)
{
    return name.size() > 2 && name.starts_with("sr") &&
           std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// SD cards in built-in readers report "removable" 0 and are told apart from eMMC by the card type
// ("SDcombo" for SD cards that also carry SDIO functions); Memory Stick disks are always cards. An
// encrypted or other mapping is as removable as the disks it is built on.
bool IsCardOrRemovable(const BlockDevice& device)
{
    if (device.Removable || device.MmcCardType == "SD" || device.MmcCardType == "SDcombo" ||
        device.DiskName.starts_with("mspblk") || device.DiskName.starts_with("msblk"))
        return true;
    return !device.Backing.empty() &&
           std::all_of(device.Backing.begin(), device.Backing.end(),
                       [](const BlockDevice& backing) { return IsCardOrRemovable(backing); });
}

uint32_t SerialFromUuid(std::string_view uuid)
{
    auto isHex = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    };
    auto value = [](std::string_view hex) {
        return static_cast<uint32_t>(std::stoul(std::string(hex), nullptr, 16));
    };
    if (uuid.size() == 9 && uuid[4] == '-' && isHex(uuid.substr(0, 4)) && isHex(uuid.substr(5)))
        return value(std::string(uuid.substr(0, 4)) + std::string(uuid.substr(5)));
    if (uuid.size() == 8 && isHex(uuid))
        return value(uuid);
    if (uuid.size() == 16 && isHex(uuid))
        return value(uuid.substr(8));
    if (uuid.size() == 36 && uuid[8] == '-' && uuid[13] == '-' && uuid[18] == '-' && uuid[23] == '-' &&
        isHex(uuid.substr(0, 8)) && isHex(uuid.substr(9, 4)) && isHex(uuid.substr(14, 4)) &&
        isHex(uuid.substr(19, 4)) && isHex(uuid.substr(24)))
        return value(uuid.substr(0, 8));
    return 0;
}

bool IsFatFamily(std::string_view fileSystemType)
{
    return IsOneOf(fileSystemType, {"vfat", "msdos", "fat", "exfat"});
}

bool IsFatLabelType(std::string_view fileSystemType)
{
    return IsOneOf(fileSystemType, {"vfat", "msdos", "fat"});
}

std::string WindowsFileSystemName(std::string_view fileSystemType, uint64_t clusters)
{
    if (IsFatLabelType(fileSystemType) || fileSystemType == "fuse.fusefat")
        return clusters >= 65525 ? "FAT32" : "FAT";
    if (fileSystemType == "exfat" || fileSystemType == "fuse.exfat")
        return "exFAT";
    if (IsOneOf(fileSystemType, {"ntfs", "ntfs3", "fuse.ntfs-3g"}))
        return "NTFS";
    return std::string(fileSystemType);
}

bool IsUserVolumeMount(const MountInfoEntry& mount)
{
    const std::string& point = mount.MountPoint;
    const std::string& type = mount.FileSystemType;
    if (point == "/")
        return true;
    if (IsSystemLocation(point))
        return false;
    if (IsDiskType(type) || IsNetworkType(type))
        return true;
    if (IsFuseType(type))
        return !IsHelperFuseType(type);
    // The system's scratch folders are tmpfs mounts of its own; a read-only one is no place to install.
    if (IsRamType(type))
        return !mount.ReadOnly() && !IsOneOf(point, {"/tmp", "/var/tmp"});
    return false;
}

uint32_t FileSystemFlagsOf(std::string_view fileSystemType, bool readOnly)
{
    uint32_t flags = PosixFlags;
    if (IsFatFamily(fileSystemType))
        flags = FatFlags;
    else if (IsOneOf(fileSystemType, {"ntfs", "ntfs3"}))
        flags = NtfsFlags;
    else if (fileSystemType == "iso9660")
        flags = FileUnicodeOnDisk | FileReadOnlyVolume;
    if (readOnly)
        flags |= FileReadOnlyVolume;
    return flags;
}

std::vector<DetectedVolume> DetectVolumes(const std::string& root)
{
    const std::vector<MountInfoEntry> entries =
        ParseMountInfo(ReadWholeFile(UnderRoot(root, "/proc/self/mountinfo")));
    const std::vector<const MountInfoEntry*> visible = VisibleMounts(entries);

    // A file system mounted on /boot or /efi is the system's, wherever else it is mounted too.
    std::set<std::pair<unsigned, unsigned>> bootDevices;
    for (const MountInfoEntry* info : visible)
        if (IsBootLocation(info->MountPoint))
            bootDevices.emplace(info->Major, info->Minor);

    std::vector<DeviceGroup> groups;
    for (const MountInfoEntry* info : visible) {
        if (!IsUserVolumeMount(*info) || IsFileBind(root, *info))
            continue;
        if (info->MountPoint != "/" && bootDevices.contains({info->Major, info->Minor}))
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const DeviceGroup& g) {
            return g.Major == info->Major && g.Minor == info->Minor;
        });
        if (group == groups.end()) {
            groups.push_back({info->Major, info->Minor, {}});
            group = groups.end() - 1;
        }
        group->Mounts.push_back(DescribeMount(root, *info));
    }

    std::optional<DetectedVolume> system;
    std::vector<DetectedVolume> disks;
    std::vector<DetectedVolume> removables;
    for (const DeviceGroup& group : groups) {
        const Mount& mount = Representative(group);
        DetectedVolume volume = DescribeVolume(root, mount);
        if (mount.Info->MountPoint == "/")
            system = std::move(volume);
        else
            (volume.Entry.Type == DriveRemovable ? removables : disks).push_back(std::move(volume));
    }
    auto byMountPoint = [](const DetectedVolume& a, const DetectedVolume& b) {
        return a.Entry.HostRoot < b.Entry.HostRoot;
    };
    std::sort(disks.begin(), disks.end(), byMountPoint);
    std::sort(removables.begin(), removables.end(), byMountPoint);

    // A reader slot without a card is a disk of size 0 that still reports itself removable.
    for (const BlockDevice& disk : ListDisks(root)) {
        if (!disk.Removable || disk.DiskSize != 0)
            continue;
        DetectedVolume slot;
        slot.Entry.HostRoot = "/dev/" + disk.Name; // not a folder, so nothing can be stored behind it
        slot.Entry.Type = IsOpticalName(disk.Name) ? DriveCdRom : DriveRemovable;
        slot.Entry.HasMedium = false;
        (slot.Entry.Type == DriveRemovable ? removables : disks).push_back(std::move(slot));
    }

    if (!system) {
        system.emplace();
        system->Entry.HostRoot = "/";
        system->Entry.Type = DriveUnknown;
    }
    std::vector<DetectedVolume> volumes;
    system->Entry.Letter = 'C';
    volumes.push_back(std::move(*system));
    char letter = 'D';
    for (std::vector<DetectedVolume>* group : {&disks, &removables}) {
        for (DetectedVolume& volume : *group) {
            if (letter > 'Z')
                return volumes;
            volume.Entry.Letter = letter++;
            volumes.push_back(std::move(volume));
        }
    }
    return volumes;
}

} // namespace pellarn
