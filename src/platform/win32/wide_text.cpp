/*
 * Converts text between UTF-8 and UTF-16 by calling the system's converter twice, first to measure
 * and then to fill a string of exactly that size; invalid input gives nullopt, except in the
 * display form.
 */
#include "platform/win32/wide_text.h"

#include <climits>
#include <windows.h>

namespace pellarn::win32 {
namespace {

enum class Conversion
{
    Strict,
    Lenient,
};

std::optional<std::string> ConvertToUtf8(std::wstring_view text, Conversion conversion)
{
    // The system call fails on a length of zero, so empty text is answered here as a valid empty
    // result.
    if (text.empty())
        return std::string();
    if (text.size() > INT_MAX)
        return std::nullopt;
    // Without the flag a lone surrogate becomes U+FFFD, three bytes in UTF-8, and the call
    // succeeds.
    const DWORD flags = conversion == Conversion::Strict ? WC_ERR_INVALID_CHARS : 0;
    const int length = static_cast<int>(text.size());
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::nullopt;
    std::string result(static_cast<size_t>(needed), '\0');
    if (::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, result.data(), needed, nullptr, nullptr) !=
        needed)
        return std::nullopt;
    return result;
}

} // namespace

std::optional<std::wstring> WideFromUtf8(std::string_view text)
{
    if (text.empty())
        return std::wstring();
    if (text.size() > INT_MAX)
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    // The length is explicit, so no ending zero is counted: the two bytes of "é" give needed = 1.
    const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return std::nullopt;
    std::wstring result(static_cast<size_t>(needed), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), needed) !=
        needed)
        return std::nullopt;
    return result;
}

std::optional<std::string> Utf8FromWide(std::wstring_view text)
{
    return ConvertToUtf8(text, Conversion::Strict);
}

std::string DisplayUtf8FromWide(std::wstring_view text)
{
    // A failed conversion, such as of more than INT_MAX units, shows as empty text.
    return ConvertToUtf8(text, Conversion::Lenient).value_or(std::string());
}

} // namespace pellarn::win32
