/*
 * Checks ParseProfileInt on decimal and hexadecimal text, with 42 as the fallback because no valid
 * case yields it.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pellarn {
namespace {

struct IntCase
{
    const char* value;
    int32_t expected;
};

class ProfileInt : public testing::TestWithParam<IntCase>
{
};

TEST_P(ProfileInt, ReadsDecimalAndHexElseFallback)
{
    EXPECT_EQ(ParseProfileInt(GetParam().value, 42), GetParam().expected) << '"' << GetParam().value << '"';
}

// Hexadecimal may fill all 32 bits and is then read as signed, so 0xFFFFFFFF gives -1, while
// 0x100000000 needs a 33rd bit and falls back. Decimal must fit int32_t: 2147483647 passes,
// 2147483648 does not. A sign is accepted before decimal digits, but -0x1 falls back.
INSTANTIATE_TEST_SUITE_P(Values, ProfileInt,
                         testing::Values(IntCase{"0", 0}, IntCase{"1", 1}, IntCase{" 1 ", 1},
                                         IntCase{"\t7\r", 7}, IntCase{"-1", -1}, IntCase{"+3", 3},
                                         IntCase{"0x1", 1}, IntCase{"0X1f", 31}, IntCase{"0xFFFFFFFF", -1},
                                         IntCase{"-2147483648", INT32_MIN}, IntCase{"2147483647", INT32_MAX},
                                         IntCase{"2147483648", 42}, IntCase{"0x100000000", 42},
                                         IntCase{"", 42}, IntCase{"   ", 42}, IntCase{"abc", 42},
                                         IntCase{"1 2", 42}, IntCase{"1.0", 42}, IntCase{"12abc", 42},
                                         IntCase{"0x", 42}, IntCase{"0xG", 42}, IntCase{"-", 42},
                                         IntCase{"-0x1", 42}));

} // namespace
} // namespace pellarn
