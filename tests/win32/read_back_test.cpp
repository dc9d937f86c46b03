/*
 * Checks the comparison of a copied file with its source: whether they are the same, the offset of
 * the first difference, and which side could not be read. The first test runs through a table and
 * writes both files anew for each case, the second takes missing files, a folder and a read-only
 * copy.
 */
#include "platform/errors.h"
#include "platform/read_back.h"
#include "support/windows_files.h"

#include <gtest/gtest.h>

#include <string>

namespace pellarn {
namespace {

using testing::WriteFileText;

class Win32ReadBackTest : public testing::WindowsFolderTest
{
};

TEST_F(Win32ReadBackTest, ComparesTheCopyWithItsSource)
{
    // Lengths around the piece of an uncached read, whose last piece comes short.
    const size_t piece = 256 << 10;
    struct Case
    {
        size_t Length;
        int64_t ChangedAt; // -1: the copy is the same
        int64_t CopyLength;
        ReadBackOutcome Outcome;
        int64_t FirstDifference;
    };
    // Offsets count from the start of the file, also in the second piece. When only the lengths
    // differ, the first difference lies at the end of the shorter file: 100 against 99 bytes gives
    // 99, 100 against 101 gives 100.
    const Case cases[] = {
        {0, -1, 0, ReadBackOutcome::Same, -1},
        {5, -1, 5, ReadBackOutcome::Same, -1},
        {piece, -1, piece, ReadBackOutcome::Same, -1},
        {piece + 3, -1, piece + 3, ReadBackOutcome::Same, -1},
        {piece + 3, piece + 1, piece + 3, ReadBackOutcome::Different, piece + 1},
        {2 * piece, 7, 2 * piece, ReadBackOutcome::Different, 7},
        {100, -1, 99, ReadBackOutcome::Different, 99},
        {100, -1, 101, ReadBackOutcome::Different, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Length << " " << c.ChangedAt << " " << c.CopyLength);
        std::string source(c.Length, '\0');
        // The pattern's period does not divide the piece: 262144 % 251 is 100, so the second piece
        // starts with other bytes than the first and a mix-up of pieces would show.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<char>(i % 251);
        std::string copy = source;
        // Cuts the copy short or lengthens it with "x".
        copy.resize(static_cast<size_t>(c.CopyLength), 'x');
        // Flipping one bit changes the byte whatever it held.
        if (c.ChangedAt >= 0)
            copy[static_cast<size_t>(c.ChangedAt)] ^= 0x40;
        WriteFileText(At("ソース"), source);
        WriteFileText(At("コピー"), copy);
        const ReadBackResult result = ReadBackCopy(At("ソース"), At("コピー"));
        EXPECT_EQ(result.Outcome, c.Outcome);
        EXPECT_EQ(result.FirstDifference, c.FirstDifference);
    }
}

TEST_F(Win32ReadBackTest, TellsWhichSideCannotBeRead)
{
    WriteFileText(At("file"), "x");
    testing::MakeFolder(At("folder"));
    EXPECT_EQ(ReadBackCopy(At("missing"), At("file")).Outcome, ReadBackOutcome::SourceUnreadable);
    // The result names the side and also carries the error of opening it.
    const ReadBackResult missingCopy = ReadBackCopy(At("file"), At("missing"));
    EXPECT_EQ(missingCopy.Outcome, ReadBackOutcome::CopyUnreadable);
    EXPECT_EQ(missingCopy.Error, ErrorFileNotFound);
    EXPECT_EQ(ReadBackCopy(At("file"), At("folder")).Outcome, ReadBackOutcome::CopyUnreadable);
    // A read-only copy is read back all the same.
    WriteFileText(At("ro"), "x");
    testing::SetAttributes(At("ro"), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ReadBackCopy(At("file"), At("ro")).Outcome, ReadBackOutcome::Same);
}

} // namespace
} // namespace pellarn
