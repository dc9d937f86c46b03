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

// Why UDisks2 could not unmount the card, in both languages; empty when it was not asked.
struct HelperRefusal
{
    std::string English;
    std::string Japanese;
    bool Empty() const { return English.empty(); }
};

// Without a helper that may unmount for the user, only root can; the last mount made is undone first,
// since an earlier one may hold it.
EjectResult UnmountAsRoot(char letter, const CardToEject& card, const std::vector<std::string>& points,
                          const HelperRefusal& helperRefusal)
{
    const std::string drive = DriveName(letter);
    if (::geteuid() != 0) {
        const HelperRefusal why = helperRefusal.Empty()
                                      ? HelperRefusal{"UDisks2 is not running", "UDisks2 が動いていません"}
                                      : helperRefusal;
        return {EjectOutcome::NotEjectable,
                BilingualText(drive + " (" + card.Device + ") stays mounted: " + why.English +
                                  ", and the setup does not run as root",
                              drive + " (" + card.Device + ") はマウントされたままです: " + why.Japanese +
                                  "。セットアップは root として動いていません")};
    }
    for (const std::string& point : points) {
        if (::umount2(point.c_str(), UMOUNT_NOFOLLOW) == 0)
            continue;
        const int error = errno;
        if (error == EBUSY)
            return {EjectOutcome::Busy,
                    BilingualText(drive + " is still in use at " + point +
                                      ": close what uses the card, then unmount " + card.Device,
                                  drive + " は " + point +
                                      " でまだ使われています: カードを使っているものを閉じてから " +
                                      card.Device + " をアンマウントしてください")};
        if (error == EINVAL || error == ENOENT)
            continue; // gone meanwhile
        return {
            EjectOutcome::Failed,
            BilingualText(drive + " cannot be unmounted from " + point + ": " + std::strerror(error),
                          drive + " を " + point + " からアンマウントできません: " + std::strerror(error))};
    }
    return {EjectOutcome::Ejected, {}};
}

// UDisks2 unmounts as the desktop's own "safely remove" does, and then ejects the medium or powers off
// the drive where the drive allows it (ChooseRelease). helperRefusal is set when UDisks2 does not see the
// card or refuses for another reason than a busy card: root may still unmount it.
std::optional<EjectResult> EjectThroughUdisks(char letter, const DriveEntry& drive, const CardToEject& card,
                                              HelperRefusal& helperRefusal)
{
    std::optional<UdisksClient> udisks = UdisksClient::Connect();
    if (!udisks)
        return std::nullopt;
    std::string failure;
    std::optional<UdisksObjects> objects = udisks->ListObjects(failure);
    if (!objects) {
        helperRefusal = {"UDisks2 did not answer (" + failure + ")",
                         "UDisks2 が応答しませんでした (" + failure + ")"};
        return std::nullopt;
    }
    const UdisksBlock* block = FindBlockOfDevice(*objects, makedev(card.Major, card.Minor));
    if (block == nullptr || !block->HasFileSystem ||
        std::find(block->MountPoints.begin(), block->MountPoints.end(), drive.HostRoot) ==
            block->MountPoints.end()) {
        helperRefusal = {"UDisks2 does not see " + card.Device + " mounted at " + drive.HostRoot,
                         "UDisks2 には " + drive.HostRoot + " にマウントされた " + card.Device +
                             " が見えません"};
        return std::nullopt;
    }
    const UdisksCallResult unmounted = udisks->UnmountFileSystem(block->ObjectPath);
    if (!unmounted.Succeeded) {
        if (unmounted.ErrorName == UdisksBusyError)
            return EjectResult{
                EjectOutcome::Busy,
                BilingualText(DriveName(letter) + " is still in use: " + unmounted.Message,
                              DriveName(letter) + " はまだ使われています: " + unmounted.Message)};
        helperRefusal = {"UDisks2 refused to unmount " + card.Device + " (" + unmounted.Message + ")",
                         "UDisks2 が " + card.Device + " のアンマウントを拒否しました (" + unmounted.Message +
                             ")"};
        return std::nullopt;
    }
    // UDisks2 undoes the mounts it knows; a bind mount made elsewhere may still hold the file system.
    const std::vector<std::string> remaining = RemainingMountPoints(card, ReadMounts());
    if (!remaining.empty()) {
        EjectResult rest = UnmountAsRoot(
            letter, card, remaining,
            {"it is also mounted at " + remaining.front(), remaining.front() + " にもマウントされています"});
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
            result.Reason = BilingualText(
                DriveName(letter) + " is unmounted; UDisks2 could not let go of its drive (" +
                    released.Message + ")",
                DriveName(letter) +
                    " はアンマウントされましたが、UDisks2 はそのドライブを切り離せませんでした (" +
                    released.Message + ")");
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
        return {EjectOutcome::NotEjectable, BilingualText(error.what(), error.what())};
    }
    if (drive == nullptr)
        return {EjectOutcome::NotEjectable, BilingualText(DriveName(letter) + " is no drive",
                                                          DriveName(letter) + " はドライブではありません")};
    // Whatever stands at the drive's root now must still be the card that was found there.
    if (drive->Mount && host::ReadMountStamp(drive->HostRoot) != drive->Mount)
        return {EjectOutcome::NotEjectable, BilingualText(DriveName(letter) + " is no longer there",
                                                          DriveName(letter) + " はもうありません")};
    const EjectPlan plan = PlanEject("/", *drive, ReadMounts());
    if (!plan.Card)
        return {EjectOutcome::NotEjectable, plan.Refusal};
    const CardToEject& card = *plan.Card;

    HelperRefusal helperRefusal;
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
