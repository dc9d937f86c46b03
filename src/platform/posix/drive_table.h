#pragma once
// Which host folder stands behind which drive letter, with the volume facts that the drive queries
// answer: the drives of drives.h on a host without drive letters. The table comes from the file named
// by PELLARN_DRIVES, or else from the detection of the host's mounted volumes (volumes.h).

#include "platform/drives.h"

#include <cstdint>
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
    // Set for detected volumes that can take an installation: once the root answers otherwise, the
    // volume has gone and the letter stands for no drive, whatever is now mounted there.
    std::optional<MountStamp> Mount;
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
DriveTableResult ParseDriveTable(std::string_view text, std::string_view fileName);

// Reads and parses a drive-table file; a file that cannot be read is an error, not an empty table.
DriveTableResult LoadDriveTableFile(const std::string& hostPath);

// The process's table: PELLARN_DRIVES when set, else the detected volumes. Loaded on first use (or by
// LoadDrives) and kept until RefreshDrives, which detects the volumes again and keeps each one's letter
// (drive_letters.h); a table named by PELLARN_DRIVES is read once and stays as it is. Throws
// RaisedError with the parse error when the named file is malformed or unreadable.
const DriveTable& CurrentDrives();

// Forgets the loaded table and the letters given, so that the next CurrentDrives() reads the
// environment again (tests).
void ResetCurrentDrives();

} // namespace pellarn
