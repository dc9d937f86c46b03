#pragma once
// The drives of the process as drive_table.cpp keeps them; beside that file only its testing part
// (drive_table_testing.cpp) reaches them.

#include <optional>

#include "platform/posix/drive_letters.h"
#include "platform/posix/drive_table.h"

namespace pellarn {

struct LoadedDrives
{
    std::optional<DriveTable> Table;
    LetterAssignments Letters;
    std::optional<DriveTable> NamedTable; // the named file's drives, with the volumes they stand for
};

LoadedDrives& ProcessDrives();

} // namespace pellarn
