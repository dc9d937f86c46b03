#pragma once
// Which host folder stands behind which drive letter, with the volume facts that the drive queries
// answer: the drives of drives.h on a host without drive letters. The table comes from the file named
// by PELLARN_DRIVES, or else from the detection of the host's mounted volumes (volumes.h).

#include "platform/drives.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellarn {

// What the host root of a detected drive answers while the drive's volume is mounted there: the
// mount's id and the device number of its root folder.
struct MountStamp
{
    uint64_t MountId = 0;
    uint64_t Device = 0;
    bool operator==(const MountStamp&) const = default;
};

// Where a drive comes from: the drive-table file, or the detection of the host's volumes.
enum class DriveOrigin
{
    Table,
    Detected,
};

struct DriveEntry
{
    char Letter = 'C';          // upper case, 'A' to 'Z'
    std::string HostRoot;       // host folder that is the drive's root, absolute, without trailing '/'
                                // except for "/" itself
    uint32_t Type = DriveFixed; // a DriveTypeCode, or any other number the table gives
    std::string Label;          // UTF-8
    uint32_t Serial = 0;
    bool HasMedium = true; // false: a reader without a card; the volume query fails
    uint32_t MaxComponentLength = 255;
    uint32_t FileSystemFlags = FileCaseSensitiveSearch | FileCasePreservedNames | FileUnicodeOnDisk;
    // Set for the drives that can take an installation, detected or from a table: once the root answers
    // otherwise, the volume has gone and the letter stands for no drive, whatever is now mounted there
    // or left behind.
    std::optional<MountStamp> Mount;
    DriveOrigin Origin = DriveOrigin::Table;
};

class DriveTable
{
  public:
    // Adds or replaces the entry of its letter.
    void Set(DriveEntry entry);
    const DriveEntry* Find(char letter) const; // any case; nullptr: no drive behind the letter
    const std::vector<DriveEntry>& Entries() const { return entries_; } // in letter order

  private:
    std::vector<DriveEntry> entries_;
};

struct DriveTableResult
{
    std::optional<DriveTable> Table;
    std::string Error; // set when Table is empty: names the file and the line
};

// Pure: the drive-table file's text; fileName only serves the error text.
[[nodiscard]] DriveTableResult ParseDriveTable(std::string_view text, std::string_view fileName);

// A drive table lists at most 24 drives: a file larger than this is none.
constexpr size_t MaxDriveTableBytes = 1 << 20;

// Reads and parses a drive-table file; a file that cannot be read is an error, not an empty table, and
// so are a file that is not a regular one (a named pipe, a device, a folder), which is never opened,
// and a file larger than MaxDriveTableBytes. What it takes in memory is a small multiple of its size.
[[nodiscard]] DriveTableResult LoadDriveTableFile(const std::string& hostPath);

// Pure: the drives of a table file as they stand now. Each drive's folder stands for the volume that
// it showed when first asked (readVolume, which gives none for a drive that is not asked): recorded
// keeps that volume, with its mount as read now while the folder shows the same device (a card mounted
// again where it was), and a drive whose folder shows another volume or none (a card unmounted leaves
// the bare folder of the disk below) is left out of the result until its own volume is back.
DriveTable FollowTableVolumes(DriveTable& recorded,
                              const std::function<std::optional<MountStamp>(const DriveEntry&)>& readVolume);

// The process's table: PELLARN_DRIVES when set, else the detected volumes. Loaded on first use (or by
// LoadDrives) and kept until RefreshDrives, which detects the volumes again and keeps each one's letter
// (drive_letters.h); a table named by PELLARN_DRIVES is read once, and RefreshDrives follows its drives'
// volumes (FollowTableVolumes). Throws RaisedError with the parse error when the named file is malformed
// or unreadable.
const DriveTable& CurrentDrives();

} // namespace pellarn
