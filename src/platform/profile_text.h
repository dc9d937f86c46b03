#pragma once
// The text of a profile file's bytes and back, as the Windows profile functions read and write them: a
// file that begins with a UTF-16 byte-order mark is UTF-16 in that byte order, and stays so when it is
// written; any other file is 8-bit text. A UTF-8 byte-order mark, which some editors write, is also
// recognised, so that it does not hide the section on the first line; it is kept when the file is
// written.

#include <string>

namespace pellarn {

enum class ProfileEncoding
{
    EightBit,
    Utf8WithMark,
    Utf16LittleEndian,
    Utf16BigEndian,
};

struct ProfileText
{
    ProfileEncoding Encoding = ProfileEncoding::EightBit;
    // UTF-8 without the mark. A UTF-16 code unit that pairs with no other (a lone surrogate) is held in
    // the three-byte form UTF-8 would give it, so that it is written back as it was.
    std::string Text;
    // The odd last byte of a UTF-16 file, which belongs to no code unit; written back after the text.
    std::string Trailing;
};

// Pure. Takes the bytes over, so that an 8-bit file is not copied.
ProfileText DecodeProfileBytes(std::string bytes);

// Pure: the bytes of the text in its encoding, mark included.
std::string EncodeProfileBytes(ProfileText text);

} // namespace pellarn
