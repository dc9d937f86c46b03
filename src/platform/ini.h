#pragma once
// Windows profile (INI) text: parsing and single-key edits, as pure functions over text.
// Section and key names compare without regard to ASCII case; names and values are trimmed of blanks.
// A line ends at LF, CR LF or a CR alone, and a NUL ends a value, as the Windows profile reader has it.
// Finding and setting a key walk the text line by line and keep no copy of its lines, so that their
// memory stays in proportion to the text, however many lines it holds.

#include <optional>
#include <string>
#include <string_view>

namespace pellarn {

struct IniLine
{
    enum class Kind
    {
        Blank,
        Comment,   // first non-blank character is ';' or '#'
        Section,   // "[name]"; Name holds the name
        Key,       // "key=value"; Name and Value hold both, trimmed
        Malformed, // anything else: the profile reader ignores it, strict readers report it
    };
    Kind Kind = Kind::Blank;
    std::string Name;
    std::string Value;
    int Number = 0; // 1-based line number in the text
};

// The lines of a text one at a time, for strict readers that report a line by its number; no list of
// them is kept, so that a reader that stops at line 1 has parsed no more.
class IniLineReader
{
  public:
    explicit IniLineReader(std::string_view text) : text_(text) {}
    // The next line; false after the last.
    [[nodiscard]] bool Next(IniLine& line);

  private:
    std::string_view text_;
    size_t at_ = 0;
    int number_ = 0;
};

bool EqualNamesIgnoringCase(std::string_view a, std::string_view b);

// The value of the first key of that name in the first section of that name.
[[nodiscard]] std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                                      std::string_view key);

// The text with the key set to value. An existing key line is replaced in place; a new key goes after
// the last key of its section; a missing section is appended. Every other line keeps its bytes, its own
// line ending included; a new line takes the text's line ending (CR LF when the text has none yet).
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

} // namespace pellarn
