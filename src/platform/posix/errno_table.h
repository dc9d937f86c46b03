#pragma once
// Host errno values as the Windows error codes of errors.h.

#include <cstdint>

namespace pellarn {

// The Windows code for a host errno value (one table, shared with SystemErrorMessage's descriptions).
uint32_t WindowsErrorFromErrno(int errnoValue);

} // namespace pellarn
