#include "platform/ini.h"

#include <gtest/gtest.h>

namespace pellarn {
namespace {

TEST(IniParse, FindsValuesIgnoringCaseAndBlanks)
{
    auto lines = ParseIniLines("; comment\r\n[System]\r\n  IsJP =  1  \r\n[other]\r\nisJP=5\r\n");
    EXPECT_EQ(FindIniValue(lines, "system", "isjp"), "1");
    EXPECT_EQ(FindIniValue(lines, "OTHER", "isJP"), "5");
    EXPECT_EQ(FindIniValue(lines, "system", "missing"), std::nullopt);
    EXPECT_EQ(FindIniValue(lines, "none", "isJP"), std::nullopt);
}

TEST(IniParse, ReportsKindsAndLineNumbers)
{
    auto lines = ParseIniLines("[E]\npath=/x\nnonsense\n[broken\n\n#c\n");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].Kind, IniLine::Kind::Section);
    EXPECT_EQ(lines[1].Kind, IniLine::Kind::Key);
    EXPECT_EQ(lines[2].Kind, IniLine::Kind::Malformed);
    EXPECT_EQ(lines[2].Number, 3);
    EXPECT_EQ(lines[3].Kind, IniLine::Kind::Malformed);
    EXPECT_EQ(lines[4].Kind, IniLine::Kind::Blank);
    EXPECT_EQ(lines[5].Kind, IniLine::Kind::Comment);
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
    EXPECT_EQ(SetIniValue(GetParam().before, "system", "isJP", "0"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniSet,
    testing::Values(SetCase{"", "[system]\r\nisJP=0\r\n"},
                    SetCase{"[system]\nisJP=1\n", "[system]\nisJP=0\n"},
                    SetCase{"[a]\r\nx=1\r\n", "[a]\r\nx=1\r\n[system]\r\nisJP=0\r\n"},
                    SetCase{"[SYSTEM]\nother=2\n\n[b]\ny=3\n", "[SYSTEM]\nother=2\nisJP=0\n\n[b]\ny=3\n"},
                    SetCase{"; keep me\n[system]\n ISJP = 7 \nz=1\n", "; keep me\n[system]\nisJP=0\nz=1\n"}));

} // namespace
} // namespace pellarn
