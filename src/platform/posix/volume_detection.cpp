#include "platform/posix/volume_detection.h"

#include "platform/posix/block_devices.h"
#include "platform/posix/host_files.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/udev_data.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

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
    return IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "sshfs", "9p"});
}

bool IsRamType(std::string_view type)
{
    return IsOneOf(type, {"tmpfs", "ramfs"});
}

bool IsCdType(std::string_view type)
{
    return IsOneOf(type, {"iso9660", "udf"});
}

// Kernel interfaces and desktop helpers that are no place to store files.
bool IsPseudoType(std::string_view type)
{
    return IsOneOf(type,
                   {"proc",     "sysfs",           "devtmpfs",    "devpts",     "cgroup",       "cgroup2",
                    "mqueue",   "debugfs",         "tracefs",     "securityfs", "pstore",       "bpf",
                    "autofs",   "binfmt_misc",     "configfs",    "fusectl",    "hugetlbfs",    "efivarfs",
                    "nsfs",     "rpc_pipefs",      "selinuxfs",   "nfsd",       "overlay",      "aufs",
                    "squashfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse"});
}

// Where the system keeps tmpfs mounts of its own; a user's RAM disk is anywhere else (/tmp/x too).
bool IsSystemRamLocation(std::string_view mountPoint)
{
    for (std::string_view folder : {"/run", "/dev", "/sys", "/proc", "/var/run", "/var/lock"})
        if (IsAtOrUnder(mountPoint, folder))
            return true;
    return IsOneOf(mountPoint, {"/tmp", "/var/tmp"});
}

bool IsBootLocation(std::string_view mountPoint)
{
    return IsAtOrUnder(mountPoint, "/boot") || IsAtOrUnder(mountPoint, "/efi");
}

bool IsSnapLocation(std::string_view mountPoint)
{
    return IsAtOrUnder(mountPoint, "/snap") || IsAtOrUnder(mountPoint, "/var/lib/snapd");
}

bool IsOpticalName(std::string_view name)
{
    return name.size() > 2 && name.starts_with("sr") &&
           std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// SD cards in built-in readers report "removable" 0 and are told apart from eMMC by the card type;
// Memory Stick disks are always cards.
bool IsCardOrRemovable(const BlockDevice& device)
{
    return device.Removable || device.MmcCardType == "SD" || device.DiskName.starts_with("mspblk") ||
           device.DiskName.starts_with("msblk");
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

// Mount-level exclusions; the root mount is always kept.
bool IsLeftOut(const std::string& root, const MountInfoEntry& mount)
{
    const std::string& point = mount.MountPoint;
    if (point == "/")
        return false;
    const std::string& type = mount.FileSystemType;
    if (IsPseudoType(type) || IsSnapLocation(point))
        return true;
    if (IsRamType(type) && IsSystemRamLocation(point))
        return true;
    // A single file bound into place (containers get /etc/hosts so) is no drive. Only local file
    // systems are looked at: a network share or FUSE mount whose server does not answer would hang the
    // look.
    if (mount.Root != "/" && (IsBlockBacked(mount) || IsRamType(type))) {
        std::error_code error;
        const fs::path path = UnderRoot(root, point);
        if (fs::exists(path, error) && !fs::is_directory(path, error))
            return true;
    }
    return false;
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
        entry.Label = names.Label;
        entry.Serial = SerialFromUuid(names.Uuid);
        if (info.FileSystemType == "fuseblk" && !names.FileSystemType.empty())
            volume.FileSystemType = names.FileSystemType;
    }
    entry.FileSystemFlags = FileSystemFlagsOf(volume.FileSystemType, info.ReadOnly());
    return volume;
}

struct DeviceGroup
{
    unsigned Major = 0;
    unsigned Minor = 0;
    std::vector<Mount> Mounts;
    bool OnBootLocation = false;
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

    std::vector<DeviceGroup> groups;
    for (const MountInfoEntry* info : VisibleMounts(entries)) {
        if (IsLeftOut(root, *info))
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const DeviceGroup& g) {
            return g.Major == info->Major && g.Minor == info->Minor;
        });
        if (group == groups.end()) {
            groups.push_back({info->Major, info->Minor, {}, false});
            group = groups.end() - 1;
        }
        group->Mounts.push_back(DescribeMount(root, *info));
        group->OnBootLocation = group->OnBootLocation || IsBootLocation(info->MountPoint);
    }

    std::optional<DetectedVolume> system;
    std::vector<DetectedVolume> others;
    for (const DeviceGroup& group : groups) {
        const Mount& mount = Representative(group);
        if (mount.Info->MountPoint == "/")
            system = DescribeVolume(root, mount);
        else if (!group.OnBootLocation)
            others.push_back(DescribeVolume(root, mount));
    }
    std::sort(others.begin(), others.end(), [](const DetectedVolume& a, const DetectedVolume& b) {
        return a.Entry.HostRoot < b.Entry.HostRoot;
    });

    // A reader slot without a card is a disk of size 0 that still reports itself removable.
    for (const BlockDevice& disk : ListDisks(root)) {
        if (!disk.Removable || disk.DiskSize != 0)
            continue;
        DetectedVolume slot;
        slot.Entry.HostRoot = "/dev/" + disk.Name; // not a folder, so nothing can be stored behind it
        slot.Entry.Type = IsOpticalName(disk.Name) ? DriveCdRom : DriveRemovable;
        slot.Entry.HasMedium = false;
        others.push_back(std::move(slot));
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
    for (DetectedVolume& volume : others) {
        if (letter > 'Z')
            break;
        volume.Entry.Letter = letter++;
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

} // namespace pellarn
