/*
 * Checks, one table row at a time, how many leading bytes WholeCharacters counts when the end of a
 * text may cut a UTF-8 character apart.
 */
#include "platform/win32/console_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pellarn::win32 {
namespace {

TEST(ConsoleTextTest, AWriteEndsOnTheLastWholeCharacter)
{
    struct Case
    {
        const char* Name;
        std::string Text;
        // In bytes: E6 announces three, so "ab\xE6\xA4" keeps only its first 2. Continuations
        // without a lead count in full.
        size_t Whole;
    };
    // 検 is E6 A4 9C, 😀 is F0 9F 98 80.
    const Case cases[] = {
        {"empty", "", 0},
        {"ASCII", "Copy... 1 / 3\r", 14},
        {"a whole Japanese character", "\xE6\xA4\x9C", 3},
        {"its lead alone", "ab\xE6", 2},
        {"its lead and one continuation", "ab\xE6\xA4", 2},
        {"a whole four-byte character", "\xF0\x9F\x98\x80", 4},
        {"three of its four bytes", "a\xF0\x9F\x98", 1},
        {"a two-byte character", "\xC3\xA9", 2},
        {"continuations with no lead", "a\x80\x80\x80\x80", 5},
        {"a stray continuation after ASCII", "a\x80", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WholeCharacters(c.Text), c.Whole);
    }
}

} // namespace
} // namespace pellarn::win32
