#include "platform/eject.h"

#include "platform/drive_table.h"
#include "platform/errors.h"
#include "platform/posix/block_devices.h"
#include "platform/posix/eject_plan.h"
#include "platform/posix/host_files.h"
#include "platform/posix/mountinfo.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace pellarn {
namespace {

std::string DriveName(char letter)
{
    return std::string(1, letter) + ":";
}

// Without a helper that may unmount for the user, only root can; the last mount made is undone first,
// since an earlier one may hold it.
EjectResult UnmountAsRoot(char letter, const CardToEject& card)
{
    if (::geteuid() != 0)
        return {EjectOutcome::NotEjectable, DriveName(letter) + " (" + card.Device +
                                                ") stays mounted: UDisks2 is not running and the setup "
                                                "does not run as root"};
    for (const std::string& point : card.MountPoints) {
        if (::umount2(point.c_str(), UMOUNT_NOFOLLOW) == 0)
            continue;
        const int error = errno;
        if (error == EBUSY)
            return {EjectOutcome::Busy, DriveName(letter) + " is still in use at " + point +
                                            ": close what uses the card, then unmount " + card.Device};
        if (error == EINVAL || error == ENOENT)
            continue; // gone meanwhile
        return {EjectOutcome::Failed, "cannot unmount " + point + ": " + std::strerror(error)};
    }
    return {EjectOutcome::Ejected, {}};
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
    const EjectPlan plan = PlanEject("/", *drive, ParseMountInfo(ReadWholeFile("/proc/self/mountinfo")));
    if (!plan.Card)
        return {EjectOutcome::NotEjectable, plan.Refusal};
    return UnmountAsRoot(drive->Letter, *plan.Card);
}

} // namespace pellarn
