#pragma once
// INI profile files through Windows-style paths, as the private-profile functions offer them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellarn {

// Pure: the integer of a value as the profile reader takes it: decimal or "0x" hex, surrounding blanks
// allowed; anything else, an empty value included, gives fallback.
int32_t ParseProfileInt(std::string_view value, int32_t fallback);
// Pure: the same, nullopt where that gives fallback.
[[nodiscard]] std::optional<int32_t> ParseProfileInt(std::string_view value);

// Pure: the value of section/key in a profile file's bytes (profile_text.h), as the reader takes it: a
// value in a surrounding pair of quotes reads as the quoted text. Nullopt when the section or the key
// is missing.
[[nodiscard]] std::optional<std::string> FindProfileValue(std::string bytes, std::string_view section,
                                                          std::string_view key);

// Pure: the bytes with section/key set to value (ini.h), in the bytes' own encoding.
std::string SetProfileValue(std::string bytes, std::string_view section, std::string_view key,
                            std::string_view value);

// FindProfileValue of the file; nullopt also when the file is missing or cannot be read, as for
// ReadProfileInt. Never fails.
[[nodiscard]] std::optional<std::string> ReadProfileValue(const std::string& windowsPath,
                                                          std::string_view section, std::string_view key);

// The integer of section/key of the file, or fallback when the file, section or key is missing or the
// value is no integer. Anything but a
// regular file, and a file too large for the memory left, reads as a missing file. Never fails.
int32_t ReadProfileInt(const std::string& windowsPath, std::string_view section, std::string_view key,
                       int32_t fallback);

// Writes one key, leaving every other line of the file as it was and the file in its own encoding;
// creates the file (8-bit) when missing. A write that fails, or that the user may not make, raises
// RaisedError "%s に書き込めません" with the file's (Windows-style) path, and leaves the file as it was.
void WriteProfileValue(const std::string& windowsPath, std::string_view section, std::string_view key,
                       std::string_view value);

} // namespace pellarn
