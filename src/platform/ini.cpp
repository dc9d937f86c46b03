#include "platform/ini.h"

#include <algorithm>

namespace pellarn {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// One line of a text, as offsets into it: the line ending is not part of the content.
struct RawLine
{
    size_t Begin = 0;
    size_t ContentEnd = 0;
    size_t Next = 0; // the first byte after the line ending
};

// The line that begins at `at`; false at the end of the text. A line ends at LF, CR LF or a CR alone,
// as the Windows profile reader ends it; a final line ending gives no extra empty line.
bool NextRawLine(std::string_view text, size_t& at, RawLine& line)
{
    if (at >= text.size())
        return false;
    line.Begin = at;
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
        line.ContentEnd = line.Next = text.size();
    } else {
        line.ContentEnd = end;
        line.Next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    }
    at = line.Next;
    return true;
}

// Walks the lines of a text in order.
class LineWalker
{
  public:
    explicit LineWalker(std::string_view text) : text_(text) {}

    bool Next(RawLine& line) { return NextRawLine(text_, at_, line); }

    std::string_view Content(const RawLine& line) const
    {
        return text_.substr(line.Begin, line.ContentEnd - line.Begin);
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// A line's kind with its name and value as views into the line.
struct LineView
{
    enum IniLine::Kind Kind = IniLine::Kind::Blank;
    std::string_view Name;
    std::string_view Value;
};

LineView ClassifyLine(std::string_view raw)
{
    LineView line;
    std::string_view s = Trim(raw);
    if (s.empty()) {
        line.Kind = IniLine::Kind::Blank;
    } else if (s.front() == ';' || s.front() == '#') {
        line.Kind = IniLine::Kind::Comment;
    } else if (s.front() == '[') {
        auto close = s.find(']');
        if (close == std::string_view::npos) {
            line.Kind = IniLine::Kind::Malformed;
        } else {
            line.Kind = IniLine::Kind::Section;
            line.Name = Trim(s.substr(1, close - 1));
        }
    } else if (auto equals = s.find('='); equals != std::string_view::npos && equals > 0) {
        line.Kind = IniLine::Kind::Key;
        line.Name = Trim(s.substr(0, equals));
        // A NUL ends the value, as the Windows profile reader hands it back as a C string.
        std::string_view value = s.substr(equals + 1);
        line.Value = Trim(value.substr(0, value.find('\0')));
    } else {
        line.Kind = IniLine::Kind::Malformed;
    }
    return line;
}

// The line ending for new lines: CR LF when the text has any, else LF when it has any, else a CR
// alone when it has one; CR LF in a text of one line.
std::string_view LineEndingOf(std::string_view text)
{
    if (text.find("\r\n") != std::string_view::npos)
        return "\r\n";
    if (text.find('\n') != std::string_view::npos)
        return "\n";
    if (text.find('\r') != std::string_view::npos)
        return "\r";
    return "\r\n";
}

} // namespace

bool EqualNamesIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool IniLineReader::Next(IniLine& line)
{
    RawLine raw;
    if (!NextRawLine(text_, at_, raw))
        return false;
    const LineView view = ClassifyLine(text_.substr(raw.Begin, raw.ContentEnd - raw.Begin));
    line.Kind = view.Kind;
    line.Name.assign(view.Name);
    line.Value.assign(view.Value);
    line.Number = ++number_;
    return true;
}

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section, std::string_view key)
{
    LineWalker walker(text);
    RawLine raw;
    bool inSection = false;
    while (walker.Next(raw)) {
        const LineView line = ClassifyLine(walker.Content(raw));
        if (line.Kind == IniLine::Kind::Section) {
            // Only the first section of that name counts.
            if (inSection)
                return std::nullopt;
            inSection = EqualNamesIgnoringCase(line.Name, section);
        } else if (inSection && line.Kind == IniLine::Kind::Key && EqualNamesIgnoringCase(line.Name, key)) {
            return std::string(line.Value);
        }
    }
    return std::nullopt;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value)
{
    const std::string_view eol = LineEndingOf(text);

    // Locate the first section of that name, its key line, and its last key line.
    std::optional<RawLine> sectionAt, keyAt, lastKeyAt;
    LineWalker walker(text);
    RawLine raw;
    while (walker.Next(raw)) {
        const LineView line = ClassifyLine(walker.Content(raw));
        if (line.Kind == IniLine::Kind::Section) {
            if (sectionAt)
                break;
            if (EqualNamesIgnoringCase(line.Name, section))
                sectionAt = raw;
        } else if (sectionAt && line.Kind == IniLine::Kind::Key) {
            lastKeyAt = raw;
            if (!keyAt && EqualNamesIgnoringCase(line.Name, key))
                keyAt = raw;
        }
    }

    std::string result;
    result.reserve(text.size() + section.size() + key.size() + value.size() + 3 * eol.size() + 3);
    auto appendKeyLine = [&] {
        result.append(key);
        result += '=';
        result.append(value);
    };
    if (keyAt) {
        // The key's line keeps its own line ending.
        result.append(text.substr(0, keyAt->Begin));
        appendKeyLine();
        result.append(text.substr(keyAt->ContentEnd));
    } else if (sectionAt) {
        const RawLine& after = lastKeyAt ? *lastKeyAt : *sectionAt;
        result.append(text.substr(0, after.Next));
        if (after.Next == after.ContentEnd)
            result.append(eol); // the last line of the text had no line ending
        appendKeyLine();
        result.append(eol);
        result.append(text.substr(after.Next));
    } else {
        result.append(text);
        if (!text.empty() && text.back() != '\n')
            result.append(eol);
        result += '[';
        result.append(section);
        result += ']';
        result.append(eol);
        appendKeyLine();
        result.append(eol);
    }
    return result;
}

} // namespace pellarn
