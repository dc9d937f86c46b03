/*
 * Looks back at most four bytes for the last character's lead and cuts before it when its bytes
 * are incomplete.
 */
#include "platform/win32/console_text.h"

namespace pellarn::win32 {

size_t WholeCharacters(std::string_view text)
{
    const size_t size = text.size();
    for (size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // After one ASCII letter, E3 81 gives length 3 against back 2, so 1 is returned.
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace pellarn::win32
