/*
 * Builds BlockDevice records from the sysfs tree under a given root. Lookups by number, by name or
 * over all disks each form a path with UnderRoot and pass it to DescribeDeviceFolder, which reads
 * the small attribute files and calls itself for the devices beneath a mapping. Missing attributes
 * leave default values; a folder that cannot be resolved gives no device.
 */
#include "platform/posix/block_devices.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

uint64_t ReadNumber(const fs::path& path)
{
    const std::optional<std::string> text = ReadFirstLine(path.string());
    uint64_t value = 0;
    // A missing file or text without leading digits leaves 0, so callers cannot tell these from a
    // real 0.
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

// A mapping stacked on mappings deeper than this is taken to be a loop in the tree.
constexpr int MaxStackDepth = 8;

// The device folder is the disk's own, or a partition's inside the disk's folder.
std::optional<BlockDevice> DescribeDeviceFolder(const fs::path& link, int depth = 0)
{
    std::error_code error;
    // The links are resolved first because only in the real tree is a partition's parent folder
    // its disk: ".../sda/sda1" gives DiskName "sda".
    const fs::path folder = fs::canonical(link, error);
    if (error || !fs::is_directory(folder, error))
        return std::nullopt;
    const bool isPartition = fs::exists(folder / "partition", error);
    const fs::path disk = isPartition ? folder.parent_path() : folder;
    BlockDevice device;
    device.Name = folder.filename().string();
    device.DiskName = disk.filename().string();
    device.Removable = ReadNumber(disk / "removable") == 1;
    device.DiskSize = ReadNumber(disk / "size");
    if (const std::optional<std::string> number = ReadFirstLine((folder / "dev").string())) {
        // "8:17" gives Major 8 and Minor 17; without a colon both stay 0.
        const size_t colon = number->find(':');
        if (colon != std::string::npos) {
            std::from_chars(number->data(), number->data() + colon, device.Major);
            std::from_chars(number->data() + colon + 1, number->data() + number->size(), device.Minor);
        }
    }
    // Other buses use "device/type" for numbers of their own (SCSI peripheral types).
    if (device.DiskName.starts_with("mmcblk"))
        device.MmcCardType = ReadFirstLine((disk / "device" / "type").string()).value_or("");
    // The first device has depth 0, so backing devices are followed down to depth 8, and those are
    // described without their own Backing.
    if (depth < MaxStackDepth) {
        // With the error code, a missing "slaves" folder gives an empty loop instead of an
        // exception.
        for (const fs::directory_entry& slave : fs::directory_iterator(folder / "slaves", error)) {
            if (std::optional<BlockDevice> backing = DescribeDeviceFolder(slave.path(), depth + 1))
                device.Backing.push_back(std::move(*backing));
        }
        std::sort(device.Backing.begin(), device.Backing.end(),
                  [](const BlockDevice& a, const BlockDevice& b) { return a.Name < b.Name; });
    }
    return device;
}

} // namespace

std::string UnderRoot(const std::string& root, const std::string& path)
{
    std::string joined = root;
    // Root "/" shrinks to nothing, so "/sys/block" comes back unchanged; "/fixture/" with "sys"
    // gives "/fixture/sys".
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    if (path.empty() || path.front() != '/')
        joined += '/';
    return joined + path;
}

std::optional<std::string> ReadFirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    // An empty file has no first line and gives nullopt too, whereas a blank first line gives an
    // empty string.
    if (!file || !std::getline(file, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    return text.str();
}

std::optional<BlockDevice> FindBlockDevice(const std::string& root, unsigned major, unsigned minor)
{
    return DescribeDeviceFolder(
        UnderRoot(root, "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor)));
}

std::optional<BlockDevice> FindBlockDeviceNamed(const std::string& root, const std::string& name)
{
    // The name must be a single path component, or the joined path could leave the class folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    return DescribeDeviceFolder(UnderRoot(root, "/sys/class/block/" + name));
}

std::vector<BlockDevice> ListDisks(const std::string& root)
{
    std::vector<BlockDevice> disks;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(UnderRoot(root, "/sys/block"), error)) {
        if (std::optional<BlockDevice> disk = DescribeDeviceFolder(entry.path()))
            disks.push_back(std::move(*disk));
    }
    // Directory iteration has no set order; the sort makes the list repeatable.
    std::sort(disks.begin(), disks.end(),
              [](const BlockDevice& a, const BlockDevice& b) { return a.Name < b.Name; });
    return disks;
}

} // namespace pellarn
