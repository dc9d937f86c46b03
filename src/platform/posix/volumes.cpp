#include "platform/posix/volumes.h"

#include "platform/posix/block_devices.h"
#include "platform/posix/fat_label.h"
#include "platform/posix/host_files.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/udisks_automount.h"
#include "platform/posix/volume_detection.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pellarn {
namespace {

std::optional<uint32_t> ReadFatVolumeId(const std::string& folder)
{
    host::Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    uint32_t id = 0;
    if (fd.Get() < 0 || ::ioctl(fd.Get(), FAT_IOCTL_GET_VOLUME_ID, &id) != 0)
        return std::nullopt;
    return id;
}

std::optional<uint32_t> ReadNameMax(const std::string& folder)
{
    struct statvfs facts
    {
    };
    if (::statvfs(folder.c_str(), &facts) != 0 || facts.f_namemax == 0)
        return std::nullopt;
    return static_cast<uint32_t>(facts.f_namemax);
}

// The kernel file systems that answer FS_IOC_GETFSLABEL.
bool AnswersLabelQuery(std::string_view fileSystemType)
{
    for (std::string_view type : {"ext2", "ext3", "ext4", "btrfs", "xfs", "f2fs"})
        if (fileSystemType == type)
            return true;
    return false;
}

std::string ReadLabelOfMount(const std::string& folder)
{
    host::Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char label[FSLABEL_MAX + 1] = {}; // the kernel writes at most FSLABEL_MAX bytes
    if (fd.Get() < 0 || ::ioctl(fd.Get(), FS_IOC_GETFSLABEL, label) != 0)
        return {};
    return label;
}

// The label field of the boot sector on the device; empty when the device cannot be read (only root
// and the disk group may, as a rule).
std::string ReadFatBootLabel(const std::string& deviceName)
{
    host::Descriptor fd(::open(("/dev/" + deviceName).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    std::string sector(512, '\0');
    if (fd.Get() < 0 ||
        ::pread(fd.Get(), sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size()))
        return {};
    return FatLabelFromBootSector(sector);
}

// Without udev's data (containers, minimal systems) the label comes from the file system itself.
std::string ReadOwnLabel(const DetectedVolume& volume)
{
    if (AnswersLabelQuery(volume.FileSystemType))
        return ReadLabelOfMount(volume.Entry.HostRoot);
    if (volume.DeviceName.empty() || volume.DeviceName.find('/') != std::string::npos)
        return {};
    if (IsFatLabelType(volume.FileSystemType) || volume.FileSystemType == "fuseblk")
        return DecodeFatLabel(ReadFatBootLabel(volume.DeviceName), volume.MountOptions);
    return {};
}

// The kinds of drive that can take an installation, with a medium in them.
bool IsAskedOfItsVolume(const DriveEntry& entry)
{
    const bool installable =
        entry.Type == DriveRemovable || entry.Type == DriveFixed || entry.Type == DriveRamDisk;
    return entry.HasMedium && installable;
}

// What only the mounted file system can tell, asked of the kinds of drive that can take an
// installation. Network shares and FUSE mounts of unknown kind are left as they are: one whose server
// does not answer would stop the scan.
void AddMountedFacts(DetectedVolume& volume)
{
    DriveEntry& entry = volume.Entry;
    if (!IsAskedOfItsVolume(entry))
        return;
    entry.Mount = ReadDriveVolume(entry);
    if (!volume.LabelKnown)
        entry.Label = ReadOwnLabel(volume);
    if (IsFatFamily(volume.FileSystemType)) {
        if (std::optional<uint32_t> id = ReadFatVolumeId(entry.HostRoot))
            entry.Serial = *id;
        // FAT's long names hold 255 UTF-16 units; statvfs counts the UTF-8 bytes they may take.
        entry.MaxComponentLength = 255;
        return;
    }
    if (std::optional<uint32_t> nameMax = ReadNameMax(entry.HostRoot))
        entry.MaxComponentLength = *nameMax;
}

// The mount that a folder shows: the last one made on it.
const MountInfoEntry* TopMountAt(const std::vector<MountInfoEntry>& mounts, const std::string& folder)
{
    const MountInfoEntry* top = nullptr;
    for (const MountInfoEntry& mount : mounts)
        if (mount.MountPoint == folder)
            top = &mount;
    return top;
}

} // namespace

std::vector<IdentifiedVolume> DetectIdentifiedVolumes()
{
    MountRemovableMedia();
    std::vector<DetectedVolume> volumes = DetectVolumes("/");
    // Read after the detection: a volume unmounted in between is left out rather than taken for a new
    // one.
    const std::vector<MountInfoEntry> mounts = ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"));
    std::vector<IdentifiedVolume> identified;
    for (DetectedVolume& volume : volumes) {
        IdentifiedVolume next;
        next.Identity.MountPoint = volume.Entry.HostRoot;
        if (volume.Entry.HasMedium) {
            if (const MountInfoEntry* mount = TopMountAt(mounts, volume.Entry.HostRoot))
                next.Identity.Device = makedev(mount->Major, mount->Minor);
            else if (volume.Entry.HostRoot != "/")
                continue;
        }
        volume.Entry.Origin = DriveOrigin::Detected;
        AddMountedFacts(volume);
        next.Entry = std::move(volume.Entry);
        identified.push_back(std::move(next));
    }
    return identified;
}

std::optional<MountStamp> ReadDriveVolume(const DriveEntry& entry)
{
    if (!IsAskedOfItsVolume(entry))
        return std::nullopt;
    return host::ReadMountStamp(entry.HostRoot);
}

DriveTable DetectDrives()
{
    return AssignDriveLetters({}, DetectIdentifiedVolumes()).Table;
}

} // namespace pellarn
