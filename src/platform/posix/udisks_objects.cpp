/*
 * Sorts the blocks UDisks2 lists into those to mount and those to leave, and picks how a drive is
 * released. ChooseAutomounts looks up a candidate's drive through FindDrive. Blocks and drives are
 * not copied: the pointers handed out aim into the caller's UdisksObjects, which must outlive them
 * with its vectors unchanged.
 */
#include "platform/posix/udisks_objects.h"

namespace pellarn {

AutomountChoice ChooseAutomounts(const UdisksObjects& objects)
{
    AutomountChoice choice;
    for (const UdisksBlock& block : objects.Blocks) {
        if (!block.HasFileSystem || block.IdUsage != "filesystem" || !block.MountPoints.empty() ||
            block.HintIgnore)
            continue;
        const UdisksDrive* drive = FindDrive(objects, block.Drive);
        // With HintSystem false a block qualifies even without a drive; with HintSystem true, the
        // default, a null drive rules it out.
        const bool removable =
            !block.HintSystem || (drive != nullptr && (drive->Removable || drive->MediaRemovable));
        if (removable)
            (block.HintAuto ? choice.Mount : choice.LeftToUser).push_back(&block);
    }
    return choice;
}

DriveRelease ChooseRelease(const UdisksDrive& drive)
{
    if (drive.MediaRemovable)
        return drive.Ejectable ? DriveRelease::Eject : DriveRelease::None;
    if (drive.CanPowerOff)
        return DriveRelease::PowerOff;
    return drive.Ejectable ? DriveRelease::Eject : DriveRelease::None;
}

const UdisksBlock* FindBlockOfDevice(const UdisksObjects& objects, uint64_t deviceNumber)
{
    for (const UdisksBlock& block : objects.Blocks)
        if (block.DeviceNumber == deviceNumber)
            return &block;
    return nullptr;
}

const UdisksDrive* FindDrive(const UdisksObjects& objects, const std::string& objectPath)
{
    for (const UdisksDrive& drive : objects.Drives)
        if (drive.ObjectPath == objectPath)
            return &drive;
    return nullptr;
}

std::string TextOfByteString(const std::vector<unsigned char>& bytes)
{
    std::string text(bytes.begin(), bytes.end());
    // Left in, the closing zero would make "/mnt" a five-character string unequal to "/mnt".
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

} // namespace pellarn
