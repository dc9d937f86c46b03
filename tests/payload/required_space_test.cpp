/*
 * Checks how a byte count becomes the required-space message: a megabyte figure with one decimal,
 * the decimal separator of the user's locale, and an English or Japanese sentence around them. The
 * figure is tested alone with the separator passed in, the separator alone against the locale
 * environment variables, then both through the finished sentence. The language is shared state set
 * by SetMLType before the text is asked for. Tests that need a German locale are skipped where
 * none can be compiled.
 */
#include "payload/payload_scan.h"

#include "platform/number_format.h"
#include "support/user_locale.h"
#include "text/split_ml.h"
#include "text/split_ml_testing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

namespace pellarn::payload {
namespace {

using testing::GermanLocaleFolder;
using testing::GermanLocaleName;
using testing::UserLocale;

struct MegabyteCase
{
    int64_t bytes;
    const char* separator;
    const char* text;
};

TEST(FormatMegabytes, WritesOneDigitAfterTheSeparatorWithHalvesAwayFromZero)
{
    // Exact ties tell the rounding rules apart: 1310720 / 1048576 is exactly 1.25, which rounding
    // half to even would write as 1.2. INT64_MIN has no positive counterpart in int64_t, so a
    // plain negation would overflow.
    const MegabyteCase cases[] = {
        {0, ".", "0.0"},
        {262144, ".", "0.3"},   // 0.25
        {1048576, ".", "1.0"},  // 1
        {1310720, ".", "1.3"},  // 1.25
        {2359296, ".", "2.3"},  // 2.25
        {52428, ".", "0.0"},    // just below 0.05
        {52429, ".", "0.1"},    // just above 0.05
        {1048575, ".", "1.0"},  // 0.99999...: carries into the whole number
        {-262144, ".", "-0.3"}, // away from zero on the other side too
        {262144, ",", "0,3"},
        {int64_t{1} << 32, ".", "4096.0"},
        {INT64_MAX, ".", "8796093022208.0"},
        {INT64_MIN, ".", "-8796093022208.0"},
    };
    for (const MegabyteCase& c : cases)
        EXPECT_EQ(FormatMegabytes(c.bytes, c.separator), c.text) << c.bytes;
}

class RequiredSpaceTextTest : public ::testing::Test
{
  protected:
    // The language chosen with SetMLType outlives a test body, so it is put back here for the
    // tests that follow.
    void TearDown() override { ResetMLStateForTests(); }
};

TEST_F(RequiredSpaceTextTest, JoinsTheResolvedHalfTheNumberAndMByte)
{
    // LC_ALL outranks the other locale variables, so the expected dot does not depend on the
    // machine's own settings.
    const UserLocale locale{{"LC_ALL", "C"}};
    const struct
    {
        int64_t bytes;
        const char* english;
        const char* japanese;
    } cases[] = {
        {0, "Capacity of disk necessary: 0.0MByte.", "インストールに必要なディスク容量： 約0.0MByte."},
        {262144, "Capacity of disk necessary: 0.3MByte.", "インストールに必要なディスク容量： 約0.3MByte."},
        {1048576, "Capacity of disk necessary: 1.0MByte.", "インストールに必要なディスク容量： 約1.0MByte."},
        {1310720, "Capacity of disk necessary: 1.3MByte.", "インストールに必要なディスク容量： 約1.3MByte."},
    };
    for (const auto& c : cases) {
        SetMLType(0);
        EXPECT_EQ(RequiredSpaceText(c.bytes), c.english);
        SetMLType(1);
        EXPECT_EQ(RequiredSpaceText(c.bytes), c.japanese);
    }
}

TEST_F(RequiredSpaceTextTest, WritesTheNumberWithTheUsersDecimalSeparator)
{
    if (GermanLocaleFolder().empty())
        GTEST_SKIP() << "localedef cannot compile a German locale";
    const UserLocale locale{{"LANG", GermanLocaleName}};
    SetMLType(0);
    EXPECT_EQ(RequiredSpaceText(262144), "Capacity of disk necessary: 0,3MByte.");
    SetMLType(1);
    EXPECT_EQ(RequiredSpaceText(262144), "インストールに必要なディスク容量： 約0,3MByte.");
}

TEST(UserDecimalSeparator, FollowsTheEnvironmentInThePosixOrder)
{
    if (GermanLocaleFolder().empty())
        GTEST_SKIP() << "localedef cannot compile a German locale";
    const char* const de = GermanLocaleName;
    // The order is LC_ALL, then LC_NUMERIC, then LANG; a variable set to C still counts as set and
    // hides a German one below it.
    const struct
    {
        const char* name;
        std::vector<UserLocale::Setting> settings;
        const char* separator;
    } cases[] = {
        {"nothing set", {}, "."},
        {"LANG", {{"LANG", de}}, ","},
        {"LC_NUMERIC over LANG", {{"LANG", "C"}, {"LC_NUMERIC", de}}, ","},
        {"LC_NUMERIC C over a German LANG", {{"LANG", de}, {"LC_NUMERIC", "C"}}, "."},
        {"LC_ALL over LC_NUMERIC", {{"LC_NUMERIC", de}, {"LC_ALL", "C"}}, "."},
        {"LC_ALL", {{"LANG", "C"}, {"LC_ALL", de}}, ","},
        {"a locale the system does not know", {{"LANG", "xx_YY.UTF-8"}}, "."},
    };
    for (const auto& c : cases) {
        const UserLocale locale(c.settings);
        EXPECT_EQ(UserDecimalSeparator(), c.separator) << c.name;
    }
}

TEST(UserDecimalSeparator, IsNotTheLocaleThatTheProcessHasMadeCurrent)
{
    if (GermanLocaleFolder().empty())
        GTEST_SKIP() << "localedef cannot compile a German locale";
    // Copied into a string because later setlocale calls may overwrite the returned buffer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    {
        // Environment and process locale disagree here, and the other way round in the next block,
        // so an answer taken from the process locale fails both.
        const UserLocale locale{{"LANG", GermanLocaleName}, {"LC_ALL", "C"}};
        ASSERT_NE(std::setlocale(LC_NUMERIC, GermanLocaleName), nullptr);
        EXPECT_EQ(UserDecimalSeparator(), ".");
    }
    {
        const UserLocale locale{{"LC_ALL", GermanLocaleName}};
        std::setlocale(LC_NUMERIC, "C");
        EXPECT_EQ(UserDecimalSeparator(), ",");
    }
    // The process locale is shared by the whole test program.
    std::setlocale(LC_NUMERIC, before.c_str());
}

} // namespace
} // namespace pellarn::payload
