/*
 * Turns the text of a profile value into a 32-bit integer. The overload without a fallback trims
 * blanks at both ends and hands the rest to ParseHex or ParseDecimal; the other overload puts the
 * fallback in place of a failed parse. Both parsers add up in 64 bits and check the range after
 * each digit, so an overlong number fails instead of wrapping.
 */
#include "platform/profile.h"

#include "platform/hex_digit.h"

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
        // One more than INT32_MAX is let through until the sign is applied: "-2147483648" is
        // accepted, "2147483648" is turned away below.
        if (value > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

int32_t ParseProfileInt(std::string_view value, int32_t fallback)
{
    return ParseProfileInt(value).value_or(fallback);
}

std::optional<int32_t> ParseProfileInt(std::string_view value)
{
    while (!value.empty() && IsBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back()))
        value.remove_suffix(1);
    // A bare "0x" and a signed "-0x10" both go to ParseDecimal, which fails at the 'x'.
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
        return ParseHex(value.substr(2));
    return ParseDecimal(value);
}

} // namespace pellarn
