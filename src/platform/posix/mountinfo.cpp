/*
 * Turns the text of a mount table into entries one line at a time: the line is cut at blanks, the
 * "-" field is found, the numbers are parsed, and the names are decoded last. Decoding before the
 * cut would let an escaped blank split a name into two fields. A line that fails a check is
 * dropped without an error, so the result can hold fewer entries than the text has lines. The
 * fields are views into the caller's text, while an entry owns its strings.
 */
#include "platform/posix/mountinfo.h"

#include <charconv>

namespace pellarn {
namespace {

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// One blank separates the fields, and a field may be empty: a mount made with an empty source shows
// as "- tmpfs  rw".
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t end = line.find(' ', start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

// The whole text must be the number: "8x", an empty field and a value too large for the type all
// fail.
template <class Number> bool ParseDecimal(std::string_view text, Number& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Compares whole items between commas, so "ro" is not found in "rw,errors=remount-ro".
bool HasOption(std::string_view options, std::string_view wanted)
{
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string_view::npos)
            end = options.size();
        if (options.substr(start, end - start) == wanted)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool MountInfoEntry::ReadOnly() const
{
    // Either list is enough: a mount can be read-only over a writable file system, and the other
    // way round.
    return HasOption(MountOptions, "ro") || HasOption(SuperOptions, "ro");
}

std::string DecodeOctalEscapes(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && IsOctalDigit(text[i + 1]) &&
            IsOctalDigit(text[i + 2]) && IsOctalDigit(text[i + 3])) {
            const int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. "\777" would give 511, more than a
            // byte holds, so its backslash is kept as it stands.
            if (value <= 0xFF) {
                decoded += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::vector<MountInfoEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountInfoEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::vector<std::string_view> fields = SplitFields(text.substr(start, end - start));
        start = end + 1;

        // Six fixed fields, any number of optional ones, the separator "-", then three more.
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        // Also catches a line without a separator, where the search stopped at or beyond the end,
        // and so makes fields 0 to 5 certain to exist below. The super options may be absent.
        if (separator + 2 >= fields.size())
            continue;

        MountInfoEntry entry;
        const std::string_view device = fields[2];
        const size_t colon = device.find(':');
        if (!ParseDecimal(fields[0], entry.MountId) || !ParseDecimal(fields[1], entry.ParentId) ||
            colon == std::string_view::npos || !ParseDecimal(device.substr(0, colon), entry.Major) ||
            !ParseDecimal(device.substr(colon + 1), entry.Minor))
            continue;
        entry.Root = DecodeOctalEscapes(fields[3]);
        entry.MountPoint = DecodeOctalEscapes(fields[4]);
        entry.MountOptions = std::string(fields[5]);
        entry.FileSystemType = DecodeOctalEscapes(fields[separator + 1]);
        entry.Source = DecodeOctalEscapes(fields[separator + 2]);
        if (separator + 3 < fields.size())
            entry.SuperOptions = std::string(fields[separator + 3]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace pellarn
