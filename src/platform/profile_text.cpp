/*
 * Turns the bytes of a profile file into text and back, keeping the encoding that the leading mark
 * announces. 8-bit text passes through unchanged; UTF-16 is converted to UTF-8 and back one code
 * point at a time, with Utf16Reader feeding AppendUtf8 on the way in and Utf8Reader feeding
 * AppendUtf16Unit on the way out. Each conversion runs its reader twice, first to measure and then
 * to write, so the two passes must agree on lengths.
 */
#include "platform/profile_text.h"

#include <cstdint>
#include <string_view>

namespace pellarn {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view Utf16BigEndianMark = "\xFE\xFF";

enum class ByteOrder
{
    LittleEndian,
    BigEndian,
};

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The limits must match the branches of AppendUtf8, or the space that DecodeUtf16 reserves no
// longer fits the text.
size_t Utf8Length(uint32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Surrogate values are not refused: a lone 0xD800 becomes ED A0 80, which Utf8Reader reads back as
// 0xD800.
void AppendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Walks UTF-16 code units, pairing surrogates where they pair.
class Utf16Reader
{
  public:
    Utf16Reader(std::string_view bytes, ByteOrder order) : bytes_(bytes), order_(order) {}

    bool Next(uint32_t& codePoint)
    {
        // Needs two bytes for a unit, so an odd last byte ends the walk unread; DecodeProfileBytes
        // keeps that byte in Trailing.
        if (at_ + 1 >= bytes_.size())
            return false;
        codePoint = UnitAt(at_);
        at_ += 2;
        if (IsHighSurrogate(codePoint) && at_ + 1 < bytes_.size() && IsLowSurrogate(UnitAt(at_))) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without a
            // low one after it is returned as it stands.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (UnitAt(at_) - 0xDC00);
            at_ += 2;
        }
        return true;
    }

  private:
    uint32_t UnitAt(size_t i) const
    {
        const auto first = static_cast<uint8_t>(bytes_[i]);
        const auto second = static_cast<uint8_t>(bytes_[i + 1]);
        return order_ == ByteOrder::LittleEndian ? static_cast<uint32_t>(second) << 8 | first
                                                 : static_cast<uint32_t>(first) << 8 | second;
    }

    std::string_view bytes_;
    ByteOrder order_;
    size_t at_ = 0;
};

// Walks UTF-8 text, lone surrogates in their three-byte form included; a byte that begins no
// sequence reads as U+FFFD.
class Utf8Reader
{
  public:
    explicit Utf8Reader(std::string_view text) : text_(text) {}

    bool Next(uint32_t& codePoint)
    {
        if (at_ >= text_.size())
            return false;
        const auto lead = static_cast<uint8_t>(text_[at_]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        // A sequence that the end of the text cuts short costs its lead byte alone; the bytes
        // after it are read again on their own.
        if (length == 0 || at_ + length > text_.size()) {
            ++at_;
            codePoint = 0xFFFD;
            return true;
        }
        // The mask strips the length bits of the lead: for three bytes 0x7F >> 3 is 0x0F, so E3
        // contributes 3.
        codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<uint8_t>(text_[at_ + i]);
            if ((next & 0xC0) != 0x80) {
                // Stops in front of the byte that broke the sequence, so that it can begin the
                // next one: E3 81 41 reads as U+FFFD and then 'A'.
                at_ += i;
                codePoint = 0xFFFD;
                return true;
            }
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        at_ += length;
        // Four bytes can hold values up to 0x1FFFFF. Past 0x10FFFF the split in EncodeUtf16 would
        // leave the high surrogate range: 0x110000 would give 0xDC00 as its first unit.
        if (codePoint > 0x10FFFF)
            codePoint = 0xFFFD;
        return true;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// Expects a unit of at most 16 bits; EncodeUtf16 splits larger code points first.
void AppendUtf16Unit(std::string& out, uint32_t unit, ByteOrder order)
{
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    out += order == ByteOrder::LittleEndian ? low : high;
    out += order == ByteOrder::LittleEndian ? high : low;
}

std::string DecodeUtf16(std::string_view bytes, ByteOrder order)
{
    // Counted first, so that the text takes no more memory than it needs.
    size_t length = 0;
    uint32_t codePoint;
    for (Utf16Reader reader(bytes, order); reader.Next(codePoint);)
        length += Utf8Length(codePoint);
    std::string text;
    text.reserve(length);
    for (Utf16Reader reader(bytes, order); reader.Next(codePoint);)
        AppendUtf8(text, codePoint);
    return text;
}

std::string EncodeUtf16(std::string_view text, std::string_view trailing, ByteOrder order)
{
    const std::string_view mark =
        order == ByteOrder::LittleEndian ? Utf16LittleEndianMark : Utf16BigEndianMark;
    size_t length = mark.size() + trailing.size();
    uint32_t codePoint;
    for (Utf8Reader reader(text); reader.Next(codePoint);)
        length += codePoint >= 0x10000 ? 4 : 2;
    std::string bytes;
    bytes.reserve(length);
    bytes.append(mark);
    for (Utf8Reader reader(text); reader.Next(codePoint);) {
        if (codePoint >= 0x10000) {
            // The reverse of the pairing in Utf16Reader: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            AppendUtf16Unit(bytes, 0xD800 + ((codePoint - 0x10000) >> 10), order);
            AppendUtf16Unit(bytes, 0xDC00 + ((codePoint - 0x10000) & 0x3FF), order);
        } else {
            AppendUtf16Unit(bytes, codePoint, order);
        }
    }
    bytes.append(trailing);
    return bytes;
}

} // namespace

ProfileText DecodeProfileBytes(std::string bytes)
{
    ProfileText result;
    // The view looks into bytes, so it must not be read once a branch below has erased from bytes
    // or moved it away.
    const std::string_view view(bytes);
    const bool little = view.substr(0, Utf16LittleEndianMark.size()) == Utf16LittleEndianMark;
    const bool big = view.substr(0, Utf16BigEndianMark.size()) == Utf16BigEndianMark;
    if (little || big) {
        result.Encoding = little ? ProfileEncoding::Utf16LittleEndian : ProfileEncoding::Utf16BigEndian;
        // Both UTF-16 marks are two bytes long, so the size of one serves for either.
        const std::string_view units = view.substr(Utf16LittleEndianMark.size());
        if (units.size() % 2 != 0)
            result.Trailing = std::string(units.substr(units.size() - 1));
        result.Text = DecodeUtf16(units, little ? ByteOrder::LittleEndian : ByteOrder::BigEndian);
    } else if (view.substr(0, Utf8Mark.size()) == Utf8Mark) {
        result.Encoding = ProfileEncoding::Utf8WithMark;
        bytes.erase(0, Utf8Mark.size());
        result.Text = std::move(bytes);
    } else {
        result.Text = std::move(bytes);
    }
    return result;
}

std::string EncodeProfileBytes(ProfileText text)
{
    switch (text.Encoding) {
    case ProfileEncoding::EightBit:
        break;
    case ProfileEncoding::Utf8WithMark:
        text.Text.insert(0, Utf8Mark);
        break;
    case ProfileEncoding::Utf16LittleEndian:
        return EncodeUtf16(text.Text, text.Trailing, ByteOrder::LittleEndian);
    case ProfileEncoding::Utf16BigEndian:
        return EncodeUtf16(text.Text, text.Trailing, ByteOrder::BigEndian);
    }
    // A member of a parameter is not moved on return by itself; without std::move the whole text
    // would be copied.
    return std::move(text.Text);
}

} // namespace pellarn
