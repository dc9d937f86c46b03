/*
 * Decides from a drive entry, a mount table and sysfs whether a drive's card can be ejected, and
 * gathers what the eject needs. PlanEject takes the drive through a series of checks, each ending
 * in a refusal with its reason, then finds the block device and records the mounts that share its
 * file system. RemainingMountPoints holds a mount table against that record, and both rely on
 * IsMountOfCard to tell which mounts belong to the card.
 */
#include "platform/posix/eject_plan.h"

#include "platform/eject.h"
#include "platform/posix/block_devices.h"
#include "platform/posix/host_files.h"

#include <algorithm>

namespace pellarn {
namespace {

std::string DriveName(const DriveEntry& drive)
{
    return std::string(1, drive.Letter) + ":";
}

// FUSE file systems other than fuseblk are served by a program from wherever it likes, even a file on
// another disk, so there is no card behind them to eject.
bool IsBlockFileSystemType(const std::string& type)
{
    if (type == "fuseblk")
        return true;
    // The dot in the prefix keeps this test from matching "fuseblk", while a type such as
    // "fuse.sshfs" is caught.
    if (type == "fuse" || type.starts_with("fuse."))
        return false;
    for (const char* other : {"tmpfs", "ramfs", "nfs", "nfs4", "cifs", "smb3", "9p", "virtiofs"})
        if (type == other)
            return false;
    // An unlisted type passes here, but PlanEject still refuses it when no block device is found
    // for it.
    return true;
}

bool IsMountOfCard(const CardToEject& card, const MountInfoEntry& mount)
{
    // The numbers compared are those of the mount table, not the block device's own, because the
    // two differ on btrfs.
    return mount.Major == card.MountMajor && mount.Minor == card.MountMinor &&
           mount.Source == card.MountSource;
}

} // namespace

EjectPlan PlanEject(const std::string& root, const DriveEntry& drive,
                    const std::vector<MountInfoEntry>& mounts)
{
    const std::string name = DriveName(drive);
    if (drive.Origin != DriveOrigin::Detected)
        return {std::nullopt,
                BilingualText(
                    name + " is not a card that the setup found itself, so it is left mounted",
                    name + " はセットアップが自分で見つけたカードではないので、マウントしたままにします")};
    if (drive.Type != DriveRemovable)
        return {std::nullopt,
                BilingualText(name + " is not a removable drive, so it is left mounted",
                              name + " はリムーバブルドライブではないので、マウントしたままにします")};
    if (!drive.HasMedium)
        return {std::nullopt, BilingualText(name + " holds no medium", name + " にメディアがありません")};

    // The last match wins: a later mount on the same folder covers the earlier ones, so it is what
    // the drive shows now.
    const MountInfoEntry* top = nullptr;
    for (const MountInfoEntry& mount : mounts)
        if (mount.MountPoint == drive.HostRoot)
            top = &mount;
    if (top == nullptr)
        return {std::nullopt,
                BilingualText(name + " is no longer mounted at " + drive.HostRoot,
                              name + " はもう " + drive.HostRoot + " にマウントされていません")};
    if (!IsBlockFileSystemType(top->FileSystemType))
        return {std::nullopt,
                BilingualText(name + " (" + top->FileSystemType + ") does not lie on a block device",
                              name + " (" + top->FileSystemType + ") はブロックデバイス上にありません")};

    std::optional<BlockDevice> block;
    // Major 0 marks an anonymous device, which has no block device of that number. A mount showing
    // 0:45 with the source "/dev/sdb1" is therefore looked up by the name "sdb1" below.
    if (top->Major != 0)
        block = FindBlockDevice(root, top->Major, top->Minor);
    // btrfs gives its mounts an anonymous device number; the source names the device.
    if (!block && top->Source.starts_with("/dev/"))
        block = FindBlockDeviceNamed(root, std::string(host::BaseName(top->Source)));
    if (!block)
        return {std::nullopt,
                BilingualText(name + " (" + top->Source + ") does not lie on a block device",
                              name + " (" + top->Source + ") はブロックデバイス上にありません")};

    CardToEject card;
    card.Device = "/dev/" + block->Name;
    card.Major = block->Major;
    card.Minor = block->Minor;
    card.DiskName = block->DiskName;
    // These three must be set before the loop below, since IsMountOfCard compares against them.
    card.MountMajor = top->Major;
    card.MountMinor = top->Minor;
    card.MountSource = top->Source;
    // Walking backwards puts a mount that lies on or inside another ahead of it, the order in
    // which they can be unmounted.
    for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount)
        if (IsMountOfCard(card, *mount))
            card.MountPoints.push_back(mount->MountPoint);
    return {std::move(card), {}};
}

std::vector<std::string> RemainingMountPoints(const CardToEject& card,
                                              const std::vector<MountInfoEntry>& mounts)
{
    std::vector<std::string> remaining;
    // The mount point alone would not do: another file system mounted there in the meantime must
    // not count as the card.
    for (const std::string& point : card.MountPoints)
        if (std::any_of(mounts.begin(), mounts.end(), [&](const MountInfoEntry& mount) {
                return mount.MountPoint == point && IsMountOfCard(card, mount);
            }))
            remaining.push_back(point);
    return remaining;
}

} // namespace pellarn
