#include "platform/profile.h"

#include "platform/errors.h"
#include "platform/hex_digit.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/posix/profile_file.h"
#include "platform/profile_text.h"

#include <new>
#include <optional>
#include <stdexcept>

namespace pellarn {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// "0x" hex covers the full 32 bits, so "0xFFFFFFFF" reads as -1, as a 32-bit integer holds it.
std::optional<int32_t> ParseHex(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::optional<int32_t> ParseDecimal(std::string_view s)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// A value in a surrounding pair of double or single quotes reads as the quoted text, as the Windows
// profile reader takes it.
std::string_view Unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

[[noreturn]] void RaiseWriteError(const std::string& windowsPath)
{
    throw RaisedError(windowsPath + " に書き込めません");
}

// Reads the file (when it is there), sets the key in its text and writes it back in its own encoding.
bool ReplaceProfileFile(const std::string& host, std::string_view section, std::string_view key,
                        std::string_view value)
{
    ProfileText text;
    switch (ProbeProfileFile(host)) {
    case ProfileFileState::Missing:
        break;
    case ProfileFileState::Present: {
        std::optional<std::string> bytes = ReadProfileText(host);
        if (!bytes)
            return false;
        text = DecodeProfileBytes(std::move(*bytes));
        break;
    }
    case ProfileFileState::Unusable:
        return false;
    }
    text.Text = SetIniValue(text.Text, section, key, value);
    return ReplaceProfileText(host, EncodeProfileBytes(std::move(text)));
}

} // namespace

int32_t ParseProfileInt(std::string_view value, int32_t fallback)
{
    while (!value.empty() && IsBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back()))
        value.remove_suffix(1);
    std::optional<int32_t> parsed;
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
        parsed = ParseHex(value.substr(2));
    else
        parsed = ParseDecimal(value);
    return parsed.value_or(fallback);
}

int32_t ReadProfileInt(const std::string& windowsPath, std::string_view section, std::string_view key,
                       int32_t fallback)
{
    std::optional<std::string> host = HostPathOf(windowsPath);
    if (!host)
        return fallback;
    try {
        std::optional<std::string> bytes = ReadProfileText(*host);
        if (!bytes)
            return fallback;
        const ProfileText text = DecodeProfileBytes(std::move(*bytes));
        std::optional<std::string> value = FindIniValue(text.Text, section, key);
        return value ? ParseProfileInt(Unquoted(*value), fallback) : fallback;
    } catch (const std::bad_alloc&) {
        // A file too large for the memory left reads as no file: the reader has no failure of its own.
        return fallback;
    } catch (const std::length_error&) {
        return fallback;
    }
}

void WriteProfileString(const std::string& windowsPath, std::string_view section, std::string_view key,
                        std::string_view value)
{
    std::optional<std::string> host = HostPathOf(windowsPath);
    if (!host)
        RaiseWriteError(windowsPath);
    bool written = false;
    try {
        written = ReplaceProfileFile(*host, section, key, value);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (!written)
        RaiseWriteError(windowsPath);
}

} // namespace pellarn
