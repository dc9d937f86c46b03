#pragma once
// How the text that the program writes to a console is cut into the pieces handed to the system.

#include <cstddef>
#include <string_view>

namespace pellarn::win32 {

// The length of the text's start that ends on a whole UTF-8 character: the rest waits for the next
// write, since a character that the console got in two halves would show as two wrong ones. Bytes
// that are no UTF-8 count as whole.
size_t WholeCharacters(std::string_view text);

} // namespace pellarn::win32
