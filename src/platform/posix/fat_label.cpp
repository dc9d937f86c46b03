/*
 * Takes the volume label out of a FAT boot sector and turns label bytes into UTF-8.
 * FatLabelFromBootSector returns the bytes as stored, in the form that DecodeFatLabel takes.
 * Decoding first tests for valid UTF-8 and only otherwise sets up an iconv Converter for the code
 * page named in the mount options. A missing label shows as an empty string and an undecodable
 * byte as a replacement character, not as an error.
 */
#include "platform/posix/fat_label.h"

#include <cerrno>
#include <charconv>
#include <iconv.h>

namespace pellarn {
namespace {

// ASCII and empty text pass. Code page 932 bytes such as 0x83 0x65 fail at once, since 0x83 cannot
// begin a UTF-8 sequence.
bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            // A stray continuation byte, 0xC0 or 0xC1 (which could only begin overlong forms), or
            // a byte above 0xF4.
            return false;
        }
        // Tested before the loop, which would otherwise read past the end on a sequence that is
        // cut off.
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E3 83 86 goes from 0x3 through 0xC3 to 0x30C6.
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF.
        if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The number of the "codepage=" option, as the kernel's vfat driver shows it ("codepage=437").
std::string CodePageOf(std::string_view options)
{
    size_t start = 0;
    // The limit includes the size itself, so empty options make one harmless round; after the last
    // option start lies beyond the size and the loop ends.
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string_view::npos)
            end = options.size();
        const std::string_view option = options.substr(start, end - start);
        constexpr std::string_view key = "codepage=";
        if (option.starts_with(key)) {
            std::string_view number = option.substr(key.size());
            if (number.starts_with("cp"))
                number.remove_prefix(2);
            unsigned value = 0;
            auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
            // The whole value must be a number that fits: "437" and "cp437" both give "437", while
            // "437x" is passed over and the search goes on.
            if (error == std::errc() && stop == number.data() + number.size() && !number.empty())
                return std::to_string(value);
        }
        start = end + 1;
    }
    return "932";
}

// Owns one iconv descriptor. Copying is deleted because two owners would close it twice.
class Converter
{
  public:
    explicit Converter(const std::string& codePage)
        : handle_(::iconv_open("UTF-8", ("CP" + codePage).c_str()))
    {
    }
    ~Converter()
    {
        if (Valid())
            ::iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    std::string Convert(std::string_view bytes)
    {
        std::string decoded;
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char buffer[256];
        while (inLeft > 0) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = ::iconv(handle_, &in, &inLeft, &out, &outLeft);
            // Saved at once, because the append below may allocate and change errno.
            const int error = errno;
            decoded.append(buffer, out);
            if (result != static_cast<size_t>(-1) || error == E2BIG)
                continue;
            // An invalid or cut-off sequence: one replacement character for its first byte.
            decoded += "\xEF\xBF\xBD";
            // Skipping a single byte lets the next one start a sequence of its own; the reset that
            // follows clears any shift state left by the failure.
            ++in;
            --inLeft;
            ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return decoded;
    }

  private:
    iconv_t handle_;
};

// Little-endian: 0x55 followed by 0xAA gives 0xAA55. The casts keep bytes above 0x7F from being
// sign-extended. The caller makes sure that offset + 1 is within bytes.
uint16_t Read16(std::string_view bytes, size_t offset)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

} // namespace

std::string DecodeFatLabel(std::string_view bytes, std::string_view mountOptions)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    Converter converter(CodePageOf(mountOptions));
    if (!converter.Valid()) {
        Converter fallback("932");
        return fallback.Convert(bytes);
    }
    return converter.Convert(bytes);
}

std::string FatLabelFromBootSector(std::string_view sector)
{
    // The size test comes first and covers all the fixed offsets read below.
    if (sector.size() < 512 || Read16(sector, 510) != 0xAA55)
        return {};
    // FAT32 has no fixed root folder (its count of root entries is 0) and keeps its extended boot
    // record further on.
    const bool fat32 = Read16(sector, 17) == 0 && Read16(sector, 22) == 0;
    const size_t signature = fat32 ? 0x42 : 0x26;
    const size_t typeName = fat32 ? 0x52 : 0x36;
    // 0x29 marks the extended record that holds a label; the older 0x28 one has none.
    if (sector[signature] != 0x29 || !sector.substr(typeName, 8).starts_with("FAT"))
        return {};
    // The label follows the signature byte and a four-byte serial number, so it starts at 0x47 on
    // FAT32 and at 0x2B otherwise.
    std::string label(sector.substr(signature + 5, 11));
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    // The field is padded to 11 bytes, so this comparison works only after the trimming.
    if (label == "NO NAME")
        return {};
    return label;
}

} // namespace pellarn
