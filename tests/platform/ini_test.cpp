/*
 * Checks the INI functions on strings in memory: looking up a value, splitting text into
 * classified lines, and setting one key. Lookup ignores case and surrounding blanks and separates
 * a missing key from an empty value. Setting a key must leave the other lines byte for byte as
 * they were, line endings included.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellarn {
namespace {

TEST(IniParse, FindsValuesIgnoringCaseAndBlanks)
{
    const char* text = "; comment\r\n[System]\r\n  IsJP =  1  \r\n[other]\r\nisJP=5\r\n[system]\r\nx=2\r\n";
    EXPECT_EQ(FindIniValue(text, "system", "isjp"), "1");
    EXPECT_EQ(FindIniValue(text, "OTHER", "isJP"), "5");
    EXPECT_EQ(FindIniValue(text, "system", "missing"), std::nullopt);
    EXPECT_EQ(FindIniValue(text, "system", "x"), std::nullopt) << "only the first section of a name counts";
    EXPECT_EQ(FindIniValue(text, "none", "isJP"), std::nullopt);
    EXPECT_EQ(FindIniValue("[system]\nisJP=1", "system", "isJP"), "1");
}

TEST(IniParse, ALineEndsAtACrAloneAndANulEndsAValue)
{
    EXPECT_EQ(FindIniValue("[system]\risJP=1\r", "system", "isJP"), "1");
    // The CR after the LF ends an empty line of its own, and the key after it still belongs to
    // [system].
    EXPECT_EQ(FindIniValue("[a]\rx=1\r\n[system]\n\risJP=2", "system", "isJP"), "2");
    EXPECT_EQ(FindIniValue("[a]\risJP=1\r[system]\rx=1\r", "system", "isJP"), std::nullopt);
    // The explicit length carries the view past the NUL, where a plain C string would end.
    EXPECT_EQ(FindIniValue(std::string_view("[system]\nisJP=1 \0junk\n", 21), "system", "isJP"), "1");
    EXPECT_EQ(FindIniValue(std::string_view("[system]\nisJP=\0\n", 16), "system", "isJP"), "");
}

TEST(IniParse, ReportsKindsAndLineNumbers)
{
    std::vector<IniLine> lines;
    IniLineReader reader("[E]\npath=/x\r\nnonsense\r[broken\n\n#c\n");
    for (IniLine line; reader.Next(line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].Value, "/x");
    EXPECT_EQ(lines[0].Kind, IniLine::Kind::Section);
    EXPECT_EQ(lines[1].Kind, IniLine::Kind::Key);
    EXPECT_EQ(lines[2].Kind, IniLine::Kind::Malformed);
    EXPECT_EQ(lines[2].Number, 3);
    EXPECT_EQ(lines[3].Kind, IniLine::Kind::Malformed);
    EXPECT_EQ(lines[4].Kind, IniLine::Kind::Blank);
    EXPECT_EQ(lines[5].Kind, IniLine::Kind::Comment);
    EXPECT_EQ(lines[5].Number, 6);
}

struct SetCase
{
    const char* before;
    const char* after;
};

class IniSet : public testing::TestWithParam<SetCase>
{
};

TEST_P(IniSet, ChangesOnlyTheKey)
{
    // A replaced line takes the caller's spelling and loses its blanks: " ISJP = 7 " becomes
    // "isJP=0".
    EXPECT_EQ(SetIniValue(GetParam().before, "system", "isJP", "0"), GetParam().after);
}

// A new key goes after the last non-blank line of its section, ahead of blank lines that part it
// from the next one. A missing section is appended at the end. Text without any line ending gets
// CR LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniSet,
    testing::Values(SetCase{"", "[system]\r\nisJP=0\r\n"},
                    SetCase{"[system]\nisJP=1\n", "[system]\nisJP=0\n"},
                    SetCase{"[a]\r\nx=1\r\n", "[a]\r\nx=1\r\n[system]\r\nisJP=0\r\n"},
                    SetCase{"[SYSTEM]\nother=2\n\n[b]\ny=3\n", "[SYSTEM]\nother=2\nisJP=0\n\n[b]\ny=3\n"},
                    SetCase{"; keep me\n[system]\n ISJP = 7 \nz=1\n", "; keep me\n[system]\nisJP=0\nz=1\n"},
                    // Each kept line keeps its own line ending; a new line takes the text's.
                    SetCase{"[a]\nx=1\r\n[system]\ny=2\n", "[a]\nx=1\r\n[system]\ny=2\nisJP=0\r\n"},
                    SetCase{"[system]\r\nisJP=1\n[b]\r\n", "[system]\r\nisJP=0\n[b]\r\n"},
                    // A last line without a line ending.
                    SetCase{"[system]\nisJP=1", "[system]\nisJP=0"},
                    SetCase{"[system]\ny=2", "[system]\ny=2\nisJP=0\n"},
                    SetCase{"[a]\r\nx=1", "[a]\r\nx=1\r\n[system]\r\nisJP=0\r\n"},
                    SetCase{"[system]", "[system]\r\nisJP=0\r\n"},
                    // A text of lone CRs keeps them.
                    SetCase{"[system]\risJP=1\r[b]\r", "[system]\risJP=0\r[b]\r"},
                    SetCase{"[system]\ry=2\r\r[b]\r", "[system]\ry=2\risJP=0\r\r[b]\r"},
                    SetCase{"[a]\rx=1", "[a]\rx=1\r[system]\risJP=0\r"}));

} // namespace
} // namespace pellarn
