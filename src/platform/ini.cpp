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

IniLine ParseLine(std::string_view raw, int number)
{
    IniLine line;
    line.Number = number;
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
            line.Name = std::string(Trim(s.substr(1, close - 1)));
        }
    } else if (auto equals = s.find('='); equals != std::string_view::npos && equals > 0) {
        line.Kind = IniLine::Kind::Key;
        line.Name = std::string(Trim(s.substr(0, equals)));
        line.Value = std::string(Trim(s.substr(equals + 1)));
    } else {
        line.Kind = IniLine::Kind::Malformed;
    }
    return line;
}

// Splits into lines, each without its line ending; a final line ending gives no extra empty line.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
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
    int number = 0;
    for (std::string_view raw : SplitLines(text))
        lines.push_back(ParseLine(raw, ++number));
    return lines;
}

std::optional<std::string> FindIniValue(const std::vector<IniLine>& lines, std::string_view section,
                                        std::string_view key)
{
    bool inSection = false;
    bool sectionSeen = false;
    for (const IniLine& line : lines) {
        if (line.Kind == IniLine::Kind::Section) {
            if (inSection)
                sectionSeen = true;
            inSection = !sectionSeen && EqualNamesIgnoringCase(line.Name, section);
        } else if (inSection && line.Kind == IniLine::Kind::Key && EqualNamesIgnoringCase(line.Name, key)) {
            return line.Value;
        }
    }
    return std::nullopt;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value)
{
    std::vector<std::string_view> raw = SplitLines(text);
    std::vector<IniLine> lines = ParseIniLines(text);
    const bool crlf =
        text.find('\n') == std::string_view::npos || text.find("\r\n") != std::string_view::npos;
    const std::string eol = crlf ? "\r\n" : "\n";
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    // Locate the first section of that name, its key line, and its last key line.
    std::optional<size_t> sectionAt, keyAt, lastKeyAt;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Kind == IniLine::Kind::Section) {
            if (sectionAt)
                break;
            if (EqualNamesIgnoringCase(lines[i].Name, section))
                sectionAt = i;
        } else if (sectionAt && lines[i].Kind == IniLine::Kind::Key) {
            lastKeyAt = i;
            if (!keyAt && EqualNamesIgnoringCase(lines[i].Name, key))
                keyAt = i;
        }
    }

    std::vector<std::string> out(raw.begin(), raw.end());
    // Each kept line keeps its own '\r'; joined lines get the file's line ending.
    auto stripCr = [](std::string& s) {
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
    };
    for (auto& s : out)
        stripCr(s);
    if (keyAt) {
        out[*keyAt] = keyLine;
    } else if (sectionAt) {
        out.insert(out.begin() + static_cast<long>((lastKeyAt ? *lastKeyAt : *sectionAt) + 1), keyLine);
    } else {
        out.push_back("[" + std::string(section) + "]");
        out.push_back(keyLine);
    }
    std::string result;
    for (const auto& s : out)
        result += s + eol;
    return result;
}

} // namespace pellarn
