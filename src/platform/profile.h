#pragma once
// INI profile files through Windows-style paths, as the private-profile functions offer them.

#include <cstdint>
#include <string>
#include <string_view>

namespace pellarn {

// Pure: the integer of a value as the profile reader takes it: decimal or "0x" hex, surrounding blanks
// allowed; anything else, an empty value included, gives fallback.
int32_t ParseProfileInt(std::string_view value, int32_t fallback);

// The integer of section/key of the file, or fallback when the file, section or key is missing or the
// value is no integer. A value in a surrounding pair of quotes reads as the quoted text. Anything but a
// regular file, and a file too large for the memory left, reads as a missing file. Never fails.
int32_t ReadProfileInt(const std::string& windowsPath, std::string_view section, std::string_view key,
                       int32_t fallback);

// Writes one key, leaving every other line of the file as it was and the file in its own encoding;
// creates the file (8-bit) when missing. A write that fails, or that the user may not make, raises
// RaisedError "%s に書き込めません" with the file's (Windows-style) path, and leaves the file as it was.
void WriteProfileValue(const std::string& windowsPath, std::string_view section, std::string_view key,
                       std::string_view value);

} // namespace pellarn
