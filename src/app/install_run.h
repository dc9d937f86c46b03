#pragma once
// The parts of the install run that are worth seeing on their own: the backup folder's name, the
// captions of the two passes, and the test that the payload does not lie in the installation folder.

#include "platform/local_time.h"

#include <cstddef>
#include <string>

namespace pellarn {

// "pellarn2_Backup" followed by the time as yyyymmdd-hhnnss.
std::string BackupFolderName(const LocalTime& time);

// The resolved label, then " ", the number of the entry counted from 1, " / " and the count.
std::string PassCaption(const std::string& label, size_t index, size_t count);

// Whether the payload folder is the installation folder or lies inside it, whatever path leads to
// either: the run takes the installation folder away before it copies.
bool PayloadLiesInTarget(const std::string& sourceDir, const std::string& targetDir);

} // namespace pellarn
