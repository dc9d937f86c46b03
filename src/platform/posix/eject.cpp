#include "platform/eject.h"

#include "platform/errors.h"
#include "platform/posix/block_devices.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/eject_plan.h"
#include "platform/posix/host_files.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/udev_data.h"
#include "platform/posix/udisks_automount.h"
#include "platform/posix/udisks_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pellarn {
namespace {

std::string DriveName(char letter)
{
    return std::string(1, letter) + ":";
}

std::vector<MountInfoEntry> ReadMounts()
{
    return ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"));
}

// Without a helper that may unmount for the user, only root can; the last mount made is undone first,
// since an earlier one may hold it.
EjectResult UnmountAsRoot(char letter, const CardToEject& card, const std::vector<std::string>& points,
                          const std::string& helperRefusal)
{
    if (::geteuid() != 0) {
        const std::string why = helperRefusal.empty() ? "UDisks2 is not running" : helperRefusal;
        return {EjectOutcome::NotEjectable, DriveName(letter) + " (" + card.Device + ") stays mounted: " +
                                                why + ", and the setup does not run as root"};
    }
    for (const std::string& point : points) {
        if (::umount2(point.c_str(), UMOUNT_NOFOLLOW) == 0)
            continue;
        const int error = errno;
        if (error == EBUSY)
            return {EjectOutcome::Busy, DriveName(letter) + " is still in use at " + point +
                                            ": close what uses the card, then unmount " + card.Device};
        if (error == EINVAL || error == ENOENT)
            continue; // gone meanwhile
        return {EjectOutcome::Failed,
                DriveName(letter) + " cannot be unmounted from " + point + ": " + std::strerror(error)};
    }
    return {EjectOutcome::Ejected, {}};
}

// UDisks2 unmounts as the desktop's own "safely remove" does, and then ejects the medium or powers off
// the drive where the drive allows it (ChooseRelease). helperRefusal is set when UDisks2 does not see the
// card or refuses for another reason than a busy card: root may still unmount it.
std::optional<EjectResult> EjectThroughUdisks(char letter, const DriveEntry& drive, const CardToEject& card,
                                              std::string& helperRefusal)
{
    std::optional<UdisksClient> udisks = UdisksClient::Connect();
    if (!udisks)
        return std::nullopt;
    std::string failure;
    std::optional<UdisksObjects> objects = udisks->ListObjects(failure);
    if (!objects) {
        helperRefusal = "UDisks2 did not answer (" + failure + ")";
        return std::nullopt;
    }
    const UdisksBlock* block = FindBlockOfDevice(*objects, makedev(card.Major, card.Minor));
    if (block == nullptr || !block->HasFileSystem ||
        std::find(block->MountPoints.begin(), block->MountPoints.end(), drive.HostRoot) ==
            block->MountPoints.end()) {
        helperRefusal = "UDisks2 does not see " + card.Device + " mounted at " + drive.HostRoot;
        return std::nullopt;
    }
    const UdisksCallResult unmounted = udisks->UnmountFileSystem(block->ObjectPath);
    if (!unmounted.Succeeded) {
        if (unmounted.ErrorName == UdisksBusyError)
            return EjectResult{EjectOutcome::Busy,
                               DriveName(letter) + " is still in use: " + unmounted.Message};
        helperRefusal = "UDisks2 refused to unmount " + card.Device + " (" + unmounted.Message + ")";
        return std::nullopt;
    }
    // UDisks2 undoes the mounts it knows; a bind mount made elsewhere may still hold the file system.
    const std::vector<std::string> remaining = RemainingMountPoints(card, ReadMounts());
    if (!remaining.empty()) {
        EjectResult rest =
            UnmountAsRoot(letter, card, remaining, "it is also mounted at " + remaining.front());
        if (rest.Outcome != EjectOutcome::Ejected)
            return rest;
    }
    EjectResult result{EjectOutcome::Ejected, {}};
    if (const UdisksDrive* reader = FindDrive(*objects, block->Drive)) {
        UdisksCallResult released;
        released.Succeeded = true;
        switch (ChooseRelease(*reader)) {
        case DriveRelease::Eject:
            released = udisks->EjectMedium(reader->ObjectPath);
            break;
        case DriveRelease::PowerOff:
            released = udisks->PowerOffDrive(reader->ObjectPath);
            break;
        case DriveRelease::None:
            break;
        }
        // The file system is gone and its data written out, which is what makes pulling the card safe.
        if (!released.Succeeded)
            result.Reason = DriveName(letter) + " is unmounted; UDisks2 could not let go of its drive (" +
                            released.Message + ")";
    }
    return result;
}

} // namespace

EjectResult EjectDrive(char letter)
{
    const DriveEntry* drive = nullptr;
    try {
        drive = CurrentDrives().Find(letter);
    } catch (const RaisedError& error) {
        return {EjectOutcome::NotEjectable, error.what()};
    }
    if (drive == nullptr)
        return {EjectOutcome::NotEjectable, DriveName(letter) + " is no drive"};
    // Whatever stands at the drive's root now must still be the card that was found there.
    if (drive->Mount && host::ReadMountStamp(drive->HostRoot) != drive->Mount)
        return {EjectOutcome::NotEjectable, DriveName(letter) + " is no longer there"};
    const EjectPlan plan = PlanEject("/", *drive, ReadMounts());
    if (!plan.Card)
        return {EjectOutcome::NotEjectable, plan.Refusal};
    const CardToEject& card = *plan.Card;

    std::string helperRefusal;
    std::optional<EjectResult> result = EjectThroughUdisks(drive->Letter, *drive, card, helperRefusal);
    if (!result)
        result = UnmountAsRoot(drive->Letter, card, card.MountPoints, helperRefusal);
    if (result->Outcome == EjectOutcome::Ejected)
        RememberEjected(
            makedev(card.Major, card.Minor),
            ReadVolumeNames("/", card.Major, card.Minor, std::string(host::BaseName(card.Device))).Uuid);
    return *result;
}

} // namespace pellarn
