#pragma once
// The drives as the system knows them, with the codes and flags of the Windows drive queries
// (volume_queries.h). The system is asked again at each scan, at the drive dialog's OK and at the start
// of the run; a drive keeps its letter for the life of the process.

#include <cstdint>

namespace pellarn {

// Drive type codes with the values of the Windows constants.
enum DriveTypeCode : uint32_t
{
    DriveUnknown = 0,
    DriveNoRootDir = 1,
    DriveRemovable = 2,
    DriveFixed = 3,
    DriveRemote = 4,
    DriveCdRom = 5,
    DriveRamDisk = 6,
};

// Volume flags as Windows reports them (FILE_CASE_SENSITIVE_SEARCH and the like).
enum FileSystemFlag : uint32_t
{
    FileCaseSensitiveSearch = 0x00000001,
    FileCasePreservedNames = 0x00000002,
    FileUnicodeOnDisk = 0x00000004,
    FilePersistentAcls = 0x00000008,
    FileReadOnlyVolume = 0x00080000,
};

// Lists the drives for the process if no call has done so yet. Throws RaisedError when they cannot be
// listed (where the drives come from a table that is malformed), so that a caller learns it before any
// path depends on them.
void LoadDrives();

// Asks the system for the drives again, so that a card pulled out is no drive any more and one put in
// is one; each drive keeps the letter it got first in this process. Throws as LoadDrives does.
void RefreshDrives();

} // namespace pellarn
