// Reading a copy back: what differs is found wherever it lies, what cannot be read is told apart by
// side, links and FIFOs are never opened, and a card that lies behind its cache is caught.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/read_back.h"
#include "support/failing_card.h"
#include "support/test_drives.h"

namespace pellarn {
namespace {

using testing::ReadHostFile;
using testing::WriteHostFile;

// Bytes that differ from piece to piece, so that a shifted or repeated piece is no match.
std::string Pattern(size_t size)
{
    // The multiplier is odd, so its low byte alone would repeat every 256 bytes and two pieces of
    // 256 KiB would look alike. The second term adds one for each 4096 bytes: the byte at offset 0
    // is 0, while the byte at 262144 is 64, so a repeated piece shows.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 4096) & 0xff);
    return bytes;
}

class ReadBackTest : public testing::CardTest
{
  protected:
    void WriteSource(const std::string& content) { WriteHostFile(Host("source.bin"), content); }
    void WriteCopy(const std::string& content) { WriteHostFile(Host("copy.bin"), content); }
    ReadBackResult ReadBack() { return ReadBackCopy("E:\\source.bin", "E:\\copy.bin"); }
};

TEST_F(ReadBackTest, FindsTheFirstDifferenceWhereverItLies)
{
    // Larger than one piece of the comparison, so that the later pieces are compared too.
    const size_t size = (1 << 20) + 12345;
    // The size is 1060921 bytes, which is no multiple of 256 KiB, so the comparison ends with a
    // short piece. The last case therefore expects its difference at offset 1060920.
    const std::string source = Pattern(size);
    WriteSource(source);
    struct Case
    {
        const char* Name;
        int64_t Offset;
    };
    // Offsets 262143 and 262144 lie on the two sides of the first piece boundary. A result counted
    // from the start of a piece, or off by one, would miss one of them.
    for (const Case& c : {Case{"first byte", 0}, Case{"last byte of the first piece", (256 << 10) - 1},
                          Case{"first byte of the second piece", 256 << 10},
                          Case{"last byte", static_cast<int64_t>(size) - 1}}) {
        SCOPED_TRACE(c.Name);
        // Each case starts from the unaltered source, so the difference of the case before is gone
        // and the expected offset is the only one.
        std::string copy = source;
        // Flipping a bit changes the byte whatever it was, where writing a fixed value could
        // happen to equal the source byte.
        copy[static_cast<size_t>(c.Offset)] ^= 0x01;
        WriteCopy(copy);
        const ReadBackResult result = ReadBack();
        EXPECT_EQ(result.Outcome, ReadBackOutcome::Different);
        EXPECT_EQ(result.FirstDifference, c.Offset);
    }
    // The same files with nothing altered have to compare as equal, which shows that the results
    // above came from the flipped byte.
    WriteCopy(source);
    EXPECT_EQ(ReadBack().Outcome, ReadBackOutcome::Same);
}

TEST_F(ReadBackTest, LengthsThatDifferAreADifferenceAtTheShorterLength)
{
    struct Case
    {
        const char* Name;
        std::string Source, Copy;
        ReadBackOutcome Outcome;
        int64_t At;
    };
    // When one file is a prefix of the other, the first difference is the length of the shorter:
    // "data" against "dat" gives 3. Equal files carry no offset, which is reported as -1.
    const Case cases[] = {
        {"both empty", "", "", ReadBackOutcome::Same, -1},
        {"copy empty", "data", "", ReadBackOutcome::Different, 0},
        {"copy cut short", "data", "dat", ReadBackOutcome::Different, 3},
        {"copy longer", "data", "data and more", ReadBackOutcome::Different, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSource(c.Source);
        WriteCopy(c.Copy);
        const ReadBackResult result = ReadBack();
        EXPECT_EQ(result.Outcome, c.Outcome);
        EXPECT_EQ(result.FirstDifference, c.At);
    }
}

TEST_F(ReadBackTest, WhatCannotBeReadIsToldBySideAndNeverFollowedOrWaitedOn)
{
    // This file holds the same bytes as the source on E:. If a link to it were followed, the
    // comparison would report equal files instead of an unreadable copy, and the case would fail.
    WriteHostFile(Host("outside/source.bin"), "data");
    struct Case
    {
        const char* Name;
        // Runs once the leftovers of the case before are cleared and just before the read back. An
        // ASSERT that fails inside it leaves only the lambda, not the test.
        std::function<void()> Place;
        ReadBackOutcome Outcome;
        uint32_t Error;
        // Cases that leave this out use the usual copy. Only the linked folder needs another path,
        // since there the link is a parent of the file and not the file itself.
        const char* Copy = "E:\\copy.bin";
    };
    // The FIFO has no writer, so an ordinary blocking open for reading would hang the test rather
    // than fail it. The links count as a path not found, the FIFO and the folder as access denied.
    const Case cases[] = {
        {"missing copy", [] {}, ReadBackOutcome::CopyUnreadable, ErrorFileNotFound},
        {"missing source", [this] { std::filesystem::remove(Host("source.bin")); },
         ReadBackOutcome::SourceUnreadable, ErrorFileNotFound},
        {"copy a link to an equal file",
         [this] { std::filesystem::create_symlink(Host("outside/source.bin"), Host("copy.bin")); },
         ReadBackOutcome::CopyUnreadable, ErrorPathNotFound},
        {"copy behind a linked folder",
         [this] { std::filesystem::create_directory_symlink(Host("outside"), Host("linked")); },
         ReadBackOutcome::CopyUnreadable, ErrorPathNotFound, "E:\\linked\\source.bin"},
        {"copy a FIFO", [this] { ASSERT_EQ(::mkfifo(Host("copy.bin").c_str(), 0644), 0); },
         ReadBackOutcome::CopyUnreadable, ErrorAccessDenied},
        {"copy a folder", [this] { std::filesystem::create_directory(Host("copy.bin")); },
         ReadBackOutcome::CopyUnreadable, ErrorAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The source is written anew for each case because the "missing source" case deletes it.
        WriteSource("data");
        // The copy may be absent, a link, a FIFO or a folder by now, and remove_all copes with
        // each. It removes a link itself and not what it points to, so the file in the outside
        // folder survives.
        std::filesystem::remove_all(Host("copy.bin"));
        std::filesystem::remove_all(Host("linked"));
        c.Place();
        const ReadBackResult result = ReadBackCopy("E:\\source.bin", c.Copy);
        EXPECT_EQ(result.Outcome, c.Outcome);
        EXPECT_EQ(result.Error, c.Error);
    }
}

TEST(ReadBackAsRoot, CatchesACardThatStoresAWrongByteBehindItsCache)
{
    // The card alters one byte of one name only. The other file gets the same bytes on the same
    // card and serves as the control.
    testing::FailingCard card({.AlteredName = "sounds.bin", .AlteredOffset = 70000});
    REQUIRE_CARD(card);
    testing::TempFolder source;
    const std::string bytes = Pattern(300000);
    WriteHostFile(source / "sounds.bin", bytes);
    WriteHostFile(source / "other.bin", bytes);
    testing::TestDrives drives({{'C', "path=" + source.Path() + "\ntype=fixed\n"},
                                {'E', "path=" + card.Path() + "\ntype=removable\n"}});
    // Written through the card as the copy pass writes, then read back.
    for (const char* name : {"sounds.bin", "other.bin"}) {
        // The stream is closed at the end of each pass, which hands its buffered bytes to the
        // system before the sync below pushes them on to the card.
        std::ofstream out(card / name, std::ios::binary);
        out << bytes;
    }
    ::sync();

    // These two checks prove the setup: the cache still gives the written bytes while the backing
    // store differs. Without them, a read back that finds a difference would not show that it got
    // past the cache.
    EXPECT_EQ(ReadHostFile(card / "sounds.bin"), bytes) << "the cache hides the lie from a plain read";
    EXPECT_NE(ReadHostFile(card.Backing() + "/sounds.bin"), bytes) << "the card stored it altered";
    const ReadBackResult lied = ReadBackCopy("C:\\sounds.bin", "E:\\sounds.bin");
    EXPECT_EQ(lied.Outcome, ReadBackOutcome::Different);
    EXPECT_EQ(lied.FirstDifference, 70000);
    EXPECT_EQ(ReadBackCopy("C:\\other.bin", "E:\\other.bin").Outcome, ReadBackOutcome::Same);
}

} // namespace
} // namespace pellarn
