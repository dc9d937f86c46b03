#pragma once
// What UDisks2 tells of the block devices and drives it manages, as plain values, and the choices
// made from them: which file systems to mount as a desktop would, and which objects stand for a card.

#include <cstdint>
#include <string>
#include <vector>

namespace pellarn {

struct UdisksBlock
{
    std::string ObjectPath; // "/org/freedesktop/UDisks2/block_devices/sdb1"
    std::string Device;     // "/dev/sdb1"
    uint64_t DeviceNumber = 0;
    std::string Drive;   // the object path of its drive; "/" when it has none (loop devices, mappings)
    std::string IdUsage; // "filesystem", "crypto", "raid", ...
    std::string IdType;  // "vfat", "ext4", ...
    std::string IdLabel;
    std::string IdUuid;
    bool HintAuto = false;
    bool HintIgnore = false;
    bool HintSystem = true;
    bool HasFileSystem = false; // it carries the Filesystem interface
    std::vector<std::string> MountPoints;
};

struct UdisksDrive
{
    std::string ObjectPath;
    bool Removable = false;      // the drive may be taken away (a USB stick, a card reader)
    bool MediaRemovable = false; // the medium may be taken out of it (a card in a reader)
    bool Ejectable = false;
    bool CanPowerOff = false;
};

struct UdisksObjects
{
    std::vector<UdisksBlock> Blocks;
    std::vector<UdisksDrive> Drives;
};

struct AutomountChoice
{
    std::vector<const UdisksBlock*> Mount;      // what a desktop's automounter would mount now
    std::vector<const UdisksBlock*> LeftToUser; // what it leaves for the user to mount (no HintAuto)
};

// Pure: the file systems on removable media (UDisks2 counts them no system device, or their drive is
// removable) that are not hidden (HintIgnore) and not mounted yet, split by HintAuto. In the order
// UDisks2 gave them.
AutomountChoice ChooseAutomounts(const UdisksObjects& objects);

enum class DriveRelease
{
    None,     // unmounting was all: an internal reader that can neither eject nor power off
    Eject,    // the medium is ejected; the reader stays for the next card
    PowerOff, // the drive is powered off, as a desktop's "safely remove" does for a stick
};

// Pure: what follows the unmount of a card's file system. A drive whose medium comes out on its own (a
// card reader) ejects it rather than power off, which would take the reader away until it is plugged in
// again, or until the next start where it is built in.
DriveRelease ChooseRelease(const UdisksDrive& drive);

// Pure: the block device of that device number; nullptr when UDisks2 does not know it.
const UdisksBlock* FindBlockOfDevice(const UdisksObjects& objects, uint64_t deviceNumber);

// Pure: the drive of that object path; nullptr for "/" and for a drive UDisks2 does not list.
const UdisksDrive* FindDrive(const UdisksObjects& objects, const std::string& objectPath);

// Pure: UDisks2 gives mount points as byte arrays that end in a zero byte.
std::string TextOfByteString(const std::vector<unsigned char>& bytes);

} // namespace pellarn
