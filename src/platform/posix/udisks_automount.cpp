/*
 * Mounts removable media through UDisks2 where its objects can be listed, and otherwise tells the
 * user which media are not mounted. State for the whole process lasts from one call to the next
 * under one mutex: the devices already told of, the file systems ejected and the mounts that
 * failed. RememberEjected adds to it, and MountRemovableMedia consults it before it mounts a file
 * system.
 */
#include "platform/posix/udisks_automount.h"

#include "platform/notes.h"
#include "platform/posix/block_devices.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/udisks_client.h"
#include "platform/posix/unmounted_media.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

namespace pellarn {
namespace {

// A file system is known by device number and UUID together: another card in the same reader keeps
// the number but brings its own UUID, so it counts as new. Nothing here removes an entry, so each
// lasts as long as the process.
struct AutomountMemory
{
    std::mutex Lock;
    // Keyed by device name alone, so one name gets one note, whichever kind of note comes first.
    std::set<std::string> Told;
    std::set<std::pair<uint64_t, std::string>> Ejected;
    // A file system whose mount failed: every detection would try it again, and a drive list that
    // follows the devices detects at each event of any other device.
    std::set<std::pair<uint64_t, std::string>> FailedToMount;
};

AutomountMemory& Memory()
{
    // Built at first use; the language makes that initialization happen once even when threads
    // race for it.
    static AutomountMemory memory;
    return memory;
}

// Each scan detects the drives again; the user needs to read of a device once.
void TellOnce(const std::string& device, const std::string& note)
{
    AutomountMemory& memory = Memory();
    std::lock_guard<std::mutex> hold(memory.Lock);
    // The note is written while the lock is held, so notes from two threads come out one after the
    // other.
    if (memory.Told.insert(device).second)
        WriteNote(note);
}

// Takes the lock itself, as the other helpers do. The mutex is not recursive, so a caller must not
// hold it already.
bool WasEjected(const UdisksBlock& block)
{
    AutomountMemory& memory = Memory();
    std::lock_guard<std::mutex> hold(memory.Lock);
    return memory.Ejected.contains({block.DeviceNumber, block.IdUuid});
}

// Whether the medium's mount failed before: it is tried once while it stays in its reader.
bool FailedToMountBefore(const UdisksBlock& block)
{
    AutomountMemory& memory = Memory();
    std::lock_guard<std::mutex> hold(memory.Lock);
    return memory.FailedToMount.contains({block.DeviceNumber, block.IdUuid});
}

void RememberFailedMount(const UdisksBlock& block)
{
    AutomountMemory& memory = Memory();
    std::lock_guard<std::mutex> hold(memory.Lock);
    memory.FailedToMount.insert({block.DeviceNumber, block.IdUuid});
}

} // namespace

void MountRemovableMedia()
{
    std::optional<UdisksClient> udisks = UdisksClient::Connect();
    std::string failure;
    std::optional<UdisksObjects> objects;
    if (udisks)
        objects = udisks->ListObjects(failure);
    // Reached both when there is no client and when the listing fails. Nothing is mounted on this
    // path, and the hints describe mounting as root.
    if (!objects) {
        const std::vector<MountInfoEntry> mounts = ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"));
        for (const UnmountedMedium& medium : FindUnmountedMedia("/", mounts))
            TellOnce(medium.Device, UnmountedMediumHint(medium, MountWay::AsRoot));
        return;
    }
    const AutomountChoice choice = ChooseAutomounts(*objects);
    for (const UdisksBlock* block : choice.Mount) {
        if (WasEjected(*block) || FailedToMountBefore(*block))
            continue;
        const UdisksCallResult result = udisks->MountFileSystem(block->ObjectPath);
        // Remembering the failure makes later calls pass over this medium; the loop still goes on
        // to the next block.
        if (!result.Succeeded) {
            RememberFailedMount(*block);
            TellOnce(block->Device, BilingualText("pellarn-setup: UDisks2 could not mount " + block->Device +
                                                      ", so it is no drive: " + result.Message,
                                                  "pellarn-setup: UDisks2 は " + block->Device +
                                                      " をマウントできなかったため、ドライブになりません: " +
                                                      result.Message));
        }
    }
    // A medium that this process ejected is expected to be unmounted, so it gets no hint.
    for (const UdisksBlock* block : choice.LeftToUser)
        if (!WasEjected(*block))
            TellOnce(block->Device, UnmountedMediumHint({block->Device, block->IdLabel, block->IdType},
                                                        MountWay::ThroughUdisks));
}

// Has to be called before the next MountRemovableMedia, which could otherwise mount the ejected
// medium again.
void RememberEjected(uint64_t deviceNumber, const std::string& uuid)
{
    AutomountMemory& memory = Memory();
    std::lock_guard<std::mutex> hold(memory.Lock);
    memory.Ejected.insert({deviceNumber, uuid});
}

} // namespace pellarn
