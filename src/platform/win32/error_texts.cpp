#include "platform/errors.h"

#include "platform/win32/wide_text.h"

#include <memory>
#include <windows.h>

namespace pellarn {
namespace {

struct LocalFreeDeleter
{
    void operator()(wchar_t* text) const { ::LocalFree(text); }
};

} // namespace

std::string SystemErrorMessage(uint32_t code)
{
    // In the user's language, as the system words it; its line break at the end is no part of the text.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
    std::wstring_view text(buffer, buffer == nullptr ? 0 : length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    if (text.empty())
        return "Unknown error " + std::to_string(code) + ".";
    return win32::DisplayUtf8FromWide(text);
}

} // namespace pellarn
