#pragma once
// UTF-8 text of the portable layer and the UTF-16 text of the wide-character Win32 API, converted at
// the boundary so that a name means the same whatever the system's code page.

#include <optional>
#include <string>
#include <string_view>

namespace pellarn::win32 {

// nullopt when the text is no valid UTF-8: a replacement character would name another file.
[[nodiscard]] std::optional<std::wstring> WideFromUtf8(std::string_view text);

// nullopt when the text holds a UTF-16 code unit that pairs with no other, which UTF-8 cannot hold.
[[nodiscard]] std::optional<std::string> Utf8FromWide(std::wstring_view text);

// The UTF-8 text, with every code unit that UTF-8 cannot hold replaced: for texts that are only shown.
std::string DisplayUtf8FromWide(std::wstring_view text);

} // namespace pellarn::win32
