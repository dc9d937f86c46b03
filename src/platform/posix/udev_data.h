#pragma once
// The names that udev records of a volume (label, UUID, file-system type), read under a root folder
// from its database (/run/udev/data/b<major>:<minor>) or from the links of /dev/disk.

#include <map>
#include <string>
#include <string_view>

namespace pellarn {

// udev writes unsafe bytes of names as "\x" and two hex digits ("MY\x20CARD").
std::string DecodeHexEscapes(std::string_view text);

// Pure: the properties ("E:KEY=VALUE" lines) of a udev database entry.
std::map<std::string, std::string> ParseUdevProperties(std::string_view text);

struct VolumeNames
{
    std::string Label;           // UTF-8, decoded
    std::string Uuid;            // as blkid spells it: "1234-ABCD", "0f3e5a1c-8d2b-..."
    std::string FileSystemType;  // "vfat", "ntfs"; empty when udev does not say
    bool InUdevDatabase = false; // udev has probed the device, so an empty label is no label
};

// The names of the device of that number, whose kernel name ("sdb1") the /dev/disk links point to.
// Empty fields where neither source knows them (a container without udev).
VolumeNames ReadVolumeNames(const std::string& root, unsigned major, unsigned minor,
                            const std::string& deviceName);

} // namespace pellarn
