/*
 * Runs each INI fixture through reading, saving and reading again, comparing the saved bytes with
 * the fixture's expected ones.
 */
#include "platform/profile.h"
#include "support/ini_fixtures.h"

#include <gtest/gtest.h>

namespace pellarn {
namespace {

using testing::IniFixture;

class ProfileFixtureBytes : public ::testing::TestWithParam<IniFixture>
{
};

// Falls back to 9 both for a missing key and for a value that is no number, which keeps either
// apart from the saved 0.
int32_t ReadIsJp(const std::string& bytes)
{
    const std::optional<std::string> value = FindProfileValue(bytes, "system", "isJP");
    return value ? ParseProfileInt(*value, 9) : 9;
}

TEST_P(ProfileFixtureBytes, ReadsAsWindowsReadsItAndSavesInTheFilesOwnForm)
{
    const IniFixture& fixture = GetParam();
    // Stops early, since an empty expectation means the fixture was not found.
    ASSERT_FALSE(fixture.Saved.empty()) << "no fixture file";
    EXPECT_EQ(ReadIsJp(fixture.Before), fixture.Read);
    const std::string saved = SetProfileValue(fixture.Before, "system", "isJP", "0");
    EXPECT_EQ(saved, fixture.Saved);
    EXPECT_EQ(ReadIsJp(saved), 0);
    EXPECT_EQ(SetProfileValue(saved, "system", "isJP", "0"), saved) << "a second save changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Files, ProfileFixtureBytes, ::testing::ValuesIn(testing::IniFixtures()),
                         [](const ::testing::TestParamInfo<IniFixture>& info) { return info.param.Name; });

} // namespace
} // namespace pellarn
