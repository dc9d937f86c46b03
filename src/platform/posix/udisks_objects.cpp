#include "platform/posix/udisks_objects.h"

namespace pellarn {

std::vector<const UdisksBlock*> ChooseAutomounts(const UdisksObjects& objects)
{
    std::vector<const UdisksBlock*> chosen;
    for (const UdisksBlock& block : objects.Blocks) {
        if (!block.HasFileSystem || block.IdUsage != "filesystem" || !block.MountPoints.empty())
            continue;
        if (!block.HintAuto || block.HintIgnore)
            continue;
        const UdisksDrive* drive = FindDrive(objects, block.Drive);
        const bool removable =
            !block.HintSystem || (drive != nullptr && (drive->Removable || drive->MediaRemovable));
        if (removable)
            chosen.push_back(&block);
    }
    return chosen;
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
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

} // namespace pellarn
