#pragma once
// What sysfs tells of a block device, read from the folders under a root folder ("/" on a running
// system, a fixture tree in tests).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellarn {

struct BlockDevice
{
    std::string Name;        // "mmcblk0p1", or the disk's own name when the disk holds the volume
    std::string DiskName;    // "mmcblk0"
    bool Removable = false;  // the disk's "removable" reads 1
    uint64_t DiskSize = 0;   // the disk's "size", in 512-byte sectors
    std::string MmcCardType; // the disk's "device/type" for MMC-bus disks ("SD", "MMC"); empty otherwise
    unsigned Major = 0;      // the device's own number, from its "dev"
    unsigned Minor = 0;
    std::vector<BlockDevice> Backing; // of a mapping (dm-N, md): the devices it is built on ("slaves")
};

// The device of that number (/sys/dev/block/<major>:<minor>); nullopt when sysfs does not know it.
[[nodiscard]] std::optional<BlockDevice> FindBlockDevice(const std::string& root, unsigned major,
                                                         unsigned minor);

// The device of that kernel name ("sdb1", /sys/class/block/<name>).
[[nodiscard]] std::optional<BlockDevice> FindBlockDeviceNamed(const std::string& root,
                                                              const std::string& name);

// Every disk (/sys/block/*), in name order.
std::vector<BlockDevice> ListDisks(const std::string& root);

// The path under root: root "/" gives the path itself.
std::string UnderRoot(const std::string& root, const std::string& path);

// The first line of a small text file, without its line end; nullopt when it cannot be read.
[[nodiscard]] std::optional<std::string> ReadFirstLine(const std::string& path);

// The whole of a file, empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

} // namespace pellarn
