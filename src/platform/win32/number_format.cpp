#include "platform/number_format.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

namespace pellarn {

std::string UserDecimalSeparator()
{
    // The user's own regional settings, whatever the thread's locale; the separator has at most three
    // characters and its ending zero.
    wchar_t separator[8] = {};
    const int length = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
    if (length <= 1)
        return ".";
    const std::string text = win32::DisplayUtf8FromWide(std::wstring_view(separator, length - 1));
    return text.empty() ? "." : text;
}

} // namespace pellarn
