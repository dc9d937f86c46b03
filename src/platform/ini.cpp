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

// One line of a text, as offsets into it: the line ending ("\n" or "\r\n") is not part of the content.
struct RawLine
{
    size_t Begin = 0;
    size_t ContentEnd = 0;
    size_t Next = 0; // the first byte after the line ending
};

// Walks the lines of a text in order; a final line ending gives no extra empty line.
class LineWalker
{
  public:
    explicit LineWalker(std::string_view text) : text_(text) {}

    bool Next(RawLine& line)
    {
        if (at_ >= text_.size())
            return false;
        line.Begin = at_;
        const size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) {
            line.ContentEnd = line.Next = text_.size();
        } else {
            line.Next = end + 1;
            line.ContentEnd = end > at_ && text_[end - 1] == '\r' ? end - 1 : end;
        }
        at_ = line.Next;
        return true;
    }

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
        line.Value = Trim(s.substr(equals + 1));
    } else {
        line.Kind = IniLine::Kind::Malformed;
    }
    return line;
}

// The line ending for new lines: CR LF when the text has any, or no line ending at all.
std::string_view LineEndingOf(std::string_view text)
{
    const bool crlf =
        text.find('\n') == std::string_view::npos || text.find("\r\n") != std::string_view::npos;
    return crlf ? "\r\n" : "\n";
}

} // namespace

bool EqualNamesIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::vector<IniLine> ParseIniLines(std::string_view text)
{
    std::vector<IniLine> lines;
    LineWalker walker(text);
    RawLine raw;
    int number = 0;
    while (walker.Next(raw)) {
        const LineView view = ClassifyLine(walker.Content(raw));
        lines.push_back(IniLine{view.Kind, std::string(view.Name), std::string(view.Value), ++number});
    }
    return lines;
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
