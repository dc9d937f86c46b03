#include "platform/profile.h"

#include "platform/errors.h"
#include "platform/hex_digit.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/posix/profile_file.h"

#include <optional>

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

[[noreturn]] void RaiseWriteError(const std::string& windowsPath)
{
    throw RaisedError(windowsPath + " に書き込めません");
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
    std::optional<std::string> text = ReadProfileText(*host);
    if (!text)
        return fallback;
    std::optional<std::string> value = FindIniValue(ParseIniLines(*text), section, key);
    return value ? ParseProfileInt(*value, fallback) : fallback;
}

void WriteProfileString(const std::string& windowsPath, std::string_view section, std::string_view key,
                        std::string_view value)
{
    std::optional<std::string> host = HostPathOf(windowsPath);
    if (!host)
        RaiseWriteError(windowsPath);
    std::string text;
    switch (ProbeProfileFile(*host)) {
    case ProfileFileState::Missing:
        break;
    case ProfileFileState::Present: {
        std::optional<std::string> existing = ReadProfileText(*host);
        if (!existing)
            RaiseWriteError(windowsPath);
        text = std::move(*existing);
        break;
    }
    case ProfileFileState::Unusable:
        RaiseWriteError(windowsPath);
    }
    if (!ReplaceProfileText(*host, SetIniValue(text, section, key, value)))
        RaiseWriteError(windowsPath);
}

} // namespace pellarn
