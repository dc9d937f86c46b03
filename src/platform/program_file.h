#pragma once
// The running program file.

#include <optional>
#include <string>

namespace pellarn {

// The running program file as a Windows-style path ("C:\opt\pellarn\pellarn-setup"). Throws
// RaisedError when the system cannot tell it.
std::string ProgramFilePath();

// The program file's own name for it when no Windows-style path can name it (on a host where a name of
// its folder, or its own, may hold a "\"); nullopt when one can, or when the path cannot be read.
[[nodiscard]] std::optional<std::string> UnnameableProgramFile();

} // namespace pellarn
