#pragma once
// The INI files under tests/fixtures/platform/ini whose reading Windows pins down: each NAME.ini with
// what "isJP" of section "system" reads as, and NAME.saved.ini, the file once "isJP" is set to 0.
// Shared by the parser's tests and by those of each backend, which write them as real files.

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace pellarn::testing {

struct IniFixture
{
    std::string Name; // a test name: letters and digits
    std::string Before;
    int32_t Read = 0; // with 9 as the fallback
    std::string Saved;
};

inline void PrintTo(const IniFixture& fixture, std::ostream* os)
{
    *os << fixture.Name;
}

inline std::string ReadIniFixtureFile(const std::string& fileName)
{
    std::ifstream file(std::string(PELLARN_FIXTURES) + "/platform/ini/" + fileName, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline std::vector<IniFixture> IniFixtures()
{
    struct Row
    {
        const char* Name;
        const char* File;
        int32_t Read;
    };
    const Row rows[] = {
        // A line ends at a CR alone, and a new line takes the file's own line end.
        {"LoneCr", "lone-cr", 1},
        {"LoneCrNewKey", "lone-cr-new-key", 9},
        {"LoneCrNewSection", "lone-cr-new-section", 9},
        // UTF-16BE with its mark is read, and written back as UTF-16BE.
        {"Utf16BigEndian", "utf16be", 1},
        {"Utf16BigEndianOtherText", "utf16be-other-text", 9},
        {"Utf16BigEndianMarkAlone", "utf16be-mark-alone", 9},
        // A NUL ends a value.
        {"NulInValue", "nul-in-value", 1},
        {"NulInQuotedValue", "nul-in-quoted-value", 1},
        {"NulInUtf16", "nul-in-utf16le", 1},
        // The README's [system] example, and the one with comments after the values that it replaced.
        {"ReadmeSystem", "readme-system", 0},
        {"ReadmeSystemInlineComments", "readme-system-inline-comments", 0},
    };
    std::vector<IniFixture> fixtures;
    for (const Row& row : rows) {
        fixtures.push_back({row.Name, ReadIniFixtureFile(std::string(row.File) + ".ini"), row.Read,
                            ReadIniFixtureFile(std::string(row.File) + ".saved.ini")});
    }
    return fixtures;
}

} // namespace pellarn::testing
