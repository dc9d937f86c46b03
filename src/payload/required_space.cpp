/*
 * Turns a byte count into the required-space line, working out whole megabytes and tenths
 * separately before joining them as text.
 */
#include "payload/payload_scan.h"

#include "platform/number_format.h"
#include "text/split_ml.h"

namespace pellarn::payload {

std::string FormatMegabytes(int64_t bytes, std::string_view decimalSeparator)
{
    // In integers: a binary floating-point printf rounds exact halves such as 0.25 to even.
    constexpr uint64_t megabyte = 1048576;
    // Negating in unsigned arithmetic keeps the lowest int64_t value from overflowing.
    const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
    uint64_t whole = magnitude / megabyte;
    // Half a megabyte added before dividing rounds the tenths: 262,144 gives 3,145,728 / 1,048,576
    // = 3.
    uint64_t tenths = (magnitude % megabyte * 10 + megabyte / 2) / megabyte;
    // A remainder of 1,048,575 rounds to ten tenths, which one digit cannot show, so it carries
    // into "1.0".
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    std::string text = bytes < 0 ? "-" : "";
    text += std::to_string(whole);
    text += decimalSeparator;
    text += static_cast<char>('0' + tenths);
    return text;
}

std::string RequiredSpaceText(int64_t totalSize)
{
    return GetMLStr("Capacity of disk necessary: |インストールに必要なディスク容量： 約") +
           FormatMegabytes(totalSize, UserDecimalSeparator()) + "MByte.";
}

} // namespace pellarn::payload
