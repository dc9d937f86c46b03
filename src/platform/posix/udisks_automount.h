#pragma once
// Removable media that nothing has mounted become drives before each detection, as a desktop's
// automounter would make them.

#include <cstdint>
#include <string>

namespace pellarn {

// Where UDisks2 runs, mounts through it every file system that ChooseAutomounts picks for mounting and
// names on standard error those it leaves to the user; where it does not, says on standard error which
// device holds a medium that is not mounted and how to mount it. A device is named on standard error at
// most once in a process.
void MountRemovableMedia();

// The file system of that device number and UUID was ejected by this process: it is not mounted again
// while the same card is in the reader; another card that the reader's device number passes to is.
void RememberEjected(uint64_t deviceNumber, const std::string& uuid);

} // namespace pellarn
